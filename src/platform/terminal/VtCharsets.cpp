#include "VtCharsets.h"

namespace vt {

int cp437Byte(char16_t ch)
{
    if (ch < 0x80)
        return ch;
    for (int i = 0; i < 128; ++i)
        if (kCp437High[i] == ch)
            return 0x80 + i;
    return -1;
}

}  // namespace vt

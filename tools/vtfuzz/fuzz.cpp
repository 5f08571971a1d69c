// libFuzzer entry: the first bytes pick the emulation, the screen size and
// where the input is cut into pieces; the rest goes through the emulation.
// Checks that the cursor stays on the screen and the replies stay bounded.
#include "terminal/VtEmulation.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    const auto mode = static_cast<vt::Mode>(1 + data[0] % 4);
    const int rows = 1 + data[1] % 40;
    const int cols = 1 + data[2] % 132;
    const std::size_t piece = 1 + data[3] % 64;
    const int resizeTo = data[0];
    data += 4;
    size -= 4;
    vt::Emulation emu(rows, cols, 16, mode);
    for (std::size_t at = 0; at < size; at += piece) {
        emu.feed(data + at, std::min(piece, size - at));
        if (emu.cursorRow() >= emu.screen().rows() || emu.cursorColumn() >= emu.screen().columns())
            std::abort();
    }
    if (emu.takeReplies().size() > 4096 + 64)
        std::abort();
    emu.resize(1 + resizeTo % 30, 1 + resizeTo % 90, 8);
    emu.feed(data, size);
    return 0;
}

#include "VtDump.h"

namespace vt {

void appendUtf8(std::string& out, char16_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

namespace {
char colourDigit(std::uint8_t c) { return c == kDefaultColor ? '-' : "0123456789ABCDEF"[c & 15]; }
}  // namespace

std::string dumpScreen(const Emulation& emu, bool attributes)
{
    const Screen& s = emu.screen();
    std::string out;
    for (int r = 0; r < s.rows(); ++r) {
        for (char16_t c : rowText(s.row(r), s.columns()))
            appendUtf8(out, c);
        out += '\n';
    }
    if (attributes) {
        for (int r = 0; r < s.rows(); ++r) {
            const Cell* row = s.row(r);
            int end = s.columns();
            while (end > 0 && row[end - 1].attr == Attr{})
                --end;
            for (int c = 0; c < end; ++c) {
                if (c)
                    out += ' ';
                out += colourDigit(row[c].attr.fg);
                out += colourDigit(row[c].attr.bg);
                out += "0123456789ABCDEF"[row[c].attr.flags & 15];
                if (row[c].attr.flags & Invisible)
                    out += 'i';
            }
            out += '\n';
        }
    }
    out += "cursor " + std::to_string(emu.cursorRow() + 1) + " " + std::to_string(emu.cursorColumn() + 1) + "\n";
    return out;
}

}  // namespace vt

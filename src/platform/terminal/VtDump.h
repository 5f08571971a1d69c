#pragma once
// Text dump of an emulation's screen, as the tools and tests compare it:
// one line per row with trailing blanks cut (UTF-8); with attributes a
// second block with each cell as three characters (foreground, background:
// a hex digit or "-" for the default colour; the attribute bits as a hex
// digit: 1 bold, 2 underline, 4 blink, 8 reverse; "i" follows for
// invisible), cells parted by blanks and trailing default cells cut; then
// a line "cursor ROW COL" (1-based).
#include "VtEmulation.h"

#include <string>

namespace vt {

std::string dumpScreen(const Emulation& emu, bool attributes = false);
void appendUtf8(std::string& out, char16_t c);

}  // namespace vt

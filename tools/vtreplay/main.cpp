// vtreplay --emulation tty|ansi|vt52|vt100 --rows R --columns C [--attributes]
//          [--scroll-rows N] FILE
// Feeds the file's bytes through the terminal emulation and prints the final
// screen, one line per row with trailing blanks cut (UTF-8); with
// --attributes a second block gives each cell's colours and attributes;
// then a line "cursor ROW COL" (1-based). Replies the emulation would send
// to the host are printed last as "reply" lines, escaped, with --replies.
#include "terminal/VtDump.h"
#include "terminal/VtEmulation.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <string>

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: vtreplay --emulation tty|ansi|vt52|vt100 --rows R --columns C "
                 "[--attributes] [--replies] [--scroll-rows N] FILE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    vt::Mode mode = vt::Mode::Vt100;
    int rows = 24, cols = 80, scroll = 0;
    bool attributes = false, replies = false;
    const char* file = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "--emulation") {
            const char* v = next();
            if (!v || !vt::modeFromName(v, &mode))
                return usage();
        } else if (a == "--rows") {
            const char* v = next();
            if (!v) return usage();
            rows = std::atoi(v);
        } else if (a == "--columns") {
            const char* v = next();
            if (!v) return usage();
            cols = std::atoi(v);
        } else if (a == "--scroll-rows") {
            const char* v = next();
            if (!v) return usage();
            scroll = std::atoi(v);
        } else if (a == "--attributes") {
            attributes = true;
        } else if (a == "--replies") {
            replies = true;
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            return usage();
        } else {
            file = argv[i];
        }
    }
    if (!file || rows < 1 || cols < 1 || rows > 8192 || cols > 4096 || scroll < 0 || scroll > 65536)
        return usage();
    // The input goes through the emulation in large pieces, as the port
    // delivers it, so a big file is never held whole.
    std::FILE* in = std::strcmp(file, "-") == 0 ? stdin : std::fopen(file, "rb");
    if (!in) {
        std::fprintf(stderr, "vtreplay: cannot read %s\n", file);
        return 1;
    }
    vt::Emulation emu(rows, cols, scroll, mode);
    static std::uint8_t piece[64 * 1024];
    for (;;) {
        const std::size_t n = std::fread(piece, 1, sizeof piece, in);
        if (n > 0)
            emu.feed(piece, n);
        if (n < sizeof piece)
            break;
    }
    const bool failed = std::ferror(in) != 0;
    if (in != stdin)
        std::fclose(in);
    if (failed) {
        std::fprintf(stderr, "vtreplay: cannot read %s\n", file);
        return 1;
    }
    std::string out = vt::dumpScreen(emu, attributes);
    if (replies) {
        for (char c : emu.takeReplies()) {
            if (static_cast<unsigned char>(c) < 0x20) {
                char b[8];
                std::snprintf(b, sizeof b, "\\x%02X", static_cast<unsigned char>(c));
                out += b;
            } else {
                out += c;
            }
        }
        out += '\n';
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

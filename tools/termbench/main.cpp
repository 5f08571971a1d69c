// termbench [--megabytes N] [--write FILE]
// Builds N MB (default 50) of mixed ANSI text (seeded, the same every run):
// lines of text, colour changes, cursor moves, erases, code page 437 bytes,
// scrolling regions. Feeds it in 4 KB pieces through our parser + emulation
// + screen model and through libvterm (with a scroll-back callback that
// keeps the pushed lines, as a terminal must), and prints both rates.
// Then builds an 80-column terminal with 8192 scroll-back rows, fills it,
// and prints the model's size and the process's resident-memory growth.
// --write FILE also stores the input, for vtreplay.
#include "terminal/VtEmulation.h"

#include <vterm.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

std::string makeInput(std::size_t bytes)
{
    std::mt19937 rng(4242);
    std::string s;
    s.reserve(bytes + 256);
    const char* words[] = {"STORM", "warning", "the", "tropical", "depression", "moved", "north", "at", "12",
                           "knots", "pressure", "1004", "mb", "wind", "gusts", "to", "45", "kt", "and", "rain"};
    while (s.size() < bytes) {
        const unsigned r = rng() % 100;
        if (r < 55) {  // a line of words
            int len = 0;
            while (len < 70) {
                const char* w = words[rng() % 20];
                s += w;
                s += ' ';
                len += static_cast<int>(std::strlen(w)) + 1;
            }
            s += "\r\n";
        } else if (r < 75) {  // colours
            s += "\x1b[" + std::to_string(rng() % 2) + ";" + std::to_string(30 + rng() % 8) + ";"
                + std::to_string(40 + rng() % 8) + "m";
            s += words[rng() % 20];
            s += "\x1b[0m ";
        } else if (r < 85) {  // cursor moves and erases
            s += "\x1b[" + std::to_string(1 + rng() % 24) + ";" + std::to_string(1 + rng() % 80) + "H";
            s += (rng() & 1) ? "\x1b[K" : "\x1b[1K";
            s += words[rng() % 20];
        } else if (r < 93) {  // code page 437 box drawing
            s += "\xc9";
            for (int i = 0; i < 20; ++i)
                s += "\xcd";
            s += "\xbb\r\n\xba";
            s += std::string(20, ' ');
            s += "\xba\r\n";
        } else if (r < 97) {  // scrolling region
            s += "\x1b[5;20r\x1b[20;1H";
            for (int i = 0; i < 5; ++i)
                s += "in the region\r\n";
            s += "\x1b[r\x1b[24;1H";
        } else {
            s += "\x1b[2J\x1b[H";
        }
    }
    s.resize(bytes);
    return s;
}

double secondsSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct Ring {
    std::vector<std::uint32_t> cells;
    int cols = 80, rows = 1000, next = 0;
};

int pushLine(int cols, const VTermScreenCell* cells, void* user)
{
    auto* ring = static_cast<Ring*>(user);
    std::uint32_t* dst = &ring->cells[static_cast<std::size_t>(ring->next) * ring->cols];
    for (int i = 0; i < cols && i < ring->cols; ++i)
        dst[i] = cells[i].chars[0];
    ring->next = (ring->next + 1) % ring->rows;
    return 1;
}

long residentKb()
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    std::size_t mb = 50;
    const char* writeTo = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--megabytes") && i + 1 < argc)
            mb = std::strtoul(argv[++i], nullptr, 10);
        else if (!std::strcmp(argv[i], "--write") && i + 1 < argc)
            writeTo = argv[++i];
    }
    const std::string input = makeInput(mb * 1024 * 1024);
    if (writeTo) {
        std::ofstream(writeTo, std::ios::binary).write(input.data(), static_cast<std::streamsize>(input.size()));
    }
    constexpr std::size_t kPiece = 4096;

    // Ours: 80 x 24 with 1000 scroll-back rows, VT-100 and ANSI-BBS.
    double ours = 0;
    for (auto mode : {vt::Mode::Vt100, vt::Mode::AnsiBbs}) {
        vt::Emulation emu(24, 80, 1000, mode);
        const auto t0 = std::chrono::steady_clock::now();
        for (std::size_t at = 0; at < input.size(); at += kPiece) {
            emu.feed(reinterpret_cast<const std::uint8_t*>(input.data()) + at, std::min(kPiece, input.size() - at));
            emu.screen().clearDirty();  // what the widget does after each piece
        }
        const double s = secondsSince(t0);
        std::printf("ours     %-8s %6.1f MB/s  (%.2f s)\n", mode == vt::Mode::Vt100 ? "vt100" : "ansi-bbs",
                    input.size() / 1048576.0 / s, s);
        if (mode == vt::Mode::Vt100)
            ours = s;
    }

    // libvterm: 80 x 24, 8-bit mode, screen layer with a scroll-back ring.
    Ring ring;
    ring.cells.assign(static_cast<std::size_t>(ring.cols) * ring.rows, 0);
    VTerm* vt = vterm_new(24, 80);
    vterm_set_utf8(vt, 0);
    VTermScreen* screen = vterm_obtain_screen(vt);
    VTermScreenCallbacks cb{};
    cb.sb_pushline = pushLine;
    vterm_screen_set_callbacks(screen, &cb, &ring);
    vterm_screen_reset(screen, 1);
    char drain[4096];
    const auto t0 = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < input.size(); at += kPiece) {
        vterm_input_write(vt, input.data() + at, std::min(kPiece, input.size() - at));
        while (vterm_output_read(vt, drain, sizeof drain) > 0) {
        }
    }
    const double theirs = secondsSince(t0);
    vterm_free(vt);
    std::printf("libvterm vt100    %6.1f MB/s  (%.2f s)\n", input.size() / 1048576.0 / theirs, theirs);
    std::printf("ours / libvterm   %.2fx as fast\n", theirs / ours);

    // Memory: 80 columns, 25 rows, 8192 scroll-back rows, filled.
    const long before = residentKb();
    {
        vt::Emulation big(25, 80, 8192, vt::Mode::AnsiBbs);
        for (int i = 0; i < 8192 + 25; ++i)
            big.feed(input.substr(static_cast<std::size_t>(i) * 80 % (input.size() - 200), 78) + "\r\n");
        const long after = residentKb();
        std::printf("80 x 25 + 8192 scroll-back rows: model %.2f MB, resident growth %.2f MB\n",
                    big.screen().memoryBytes() / 1048576.0, (after - before) / 1024.0);
    }
    return 0;
}

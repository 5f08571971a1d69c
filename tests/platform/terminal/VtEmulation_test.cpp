// The emulations on short byte streams: screen text, cursor, attributes and
// replies, without a port or a window.
#include "terminal/CaptureWriter.h"
#include "terminal/VtDump.h"
#include "terminal/VtEmulation.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <random>

#include <csignal>
#include <sys/resource.h>

namespace {

struct Case {
    const char* name;
    vt::Mode mode;
    std::string input;
    std::string screen;   // rows joined by "|", trailing empty rows left out
    int row, col;         // 1-based cursor
    std::string replies = {};
};

std::string screenText(const vt::Emulation& e)
{
    std::string dump = vt::dumpScreen(e);
    dump = dump.substr(0, dump.rfind("cursor"));
    std::string out;
    std::size_t start = 0;
    std::vector<std::string> rows;
    while (start < dump.size()) {
        const auto nl = dump.find('\n', start);
        rows.push_back(dump.substr(start, nl - start));
        start = nl + 1;
    }
    while (!rows.empty() && rows.back().empty())
        rows.pop_back();
    for (std::size_t i = 0; i < rows.size(); ++i)
        out += (i ? "|" : "") + rows[i];
    return out;
}

const vt::Mode Tty = vt::Mode::Tty, Ansi = vt::Mode::AnsiBbs, Vt52 = vt::Mode::Vt52, Vt100 = vt::Mode::Vt100;

const Case kCases[] = {
    // TTY: text and the six controls; every other control and ESC dropped.
    {"tty text and controls", Tty, "ab\tc\r\nxy\bz\a", "ab      c|xz", 2, 3},
    {"tty form feed clears", Tty, "old\fnew", "new", 1, 4},
    {"tty escape shown as text", Tty, "\x1b[2Jhi", "[2Jhi", 1, 6},
    // ANSI-BBS
    {"ansi cp437 box", Ansi, "\xc9\xcd\xbb\r\n\xba \xba\r\n\xc8\xcd\xbc", "╔═╗|║ ║|╚═╝", 3, 4},
    {"ansi ED 2 homes the cursor", Ansi, "abc\r\ndef\x1b[2JX", "X", 1, 2},
    {"ansi cursor moves", Ansi, "\x1b[3;5H*\x1b[2A+\x1b[10D-\x1b[B\x1b[3C=", "-    +|    =|    *", 2, 6},
    {"ansi save and restore", Ansi, "\x1b[2;3H\x1b[s\x1b[5;5Hx\x1b[uy", "|  y|||    x", 2, 4},
    {"ansi device status", Ansi, "\x1b[4;7H\x1b[6n", "", 4, 7, "\x1b[4;7R"},
    {"ansi no wrap", Ansi, "\x1b[?7l0123456789abc", "012345678c", 1, 10},
    {"ansi form feed clears", Ansi, "abc\x0c" "d", "d", 1, 2},
    {"ansi erase line", Ansi, "abcdef\x1b[3D\x1b[K", "abc", 1, 4},
    // What a Unix host's curses programs send for TERM=ansi: runs of one
    // character as REP, scrolling as SU / SD, back tab.
    {"ansi repeat", Ansi, "\xda\xc4\x1b[3b\xbf\r\n \x1b[4b|", "┌────┐|     |", 2, 7},
    {"ansi repeat wraps", Ansi, "x\x1b[12b", "xxxxxxxxxx|xxx", 2, 4},
    {"ansi scroll up and down", Ansi, "1\r\n2\r\n3\r\n4\x1b[2S\x1b[1T", "|3|4", 4, 2},
    {"ansi back tab", Ansi, "\x1b[1;10H\x1b[Zx\x1b[2Zy", "y       x", 1, 2},
    // VT-52
    {"vt52 direct address", Vt52, "\x1bY\"$X\x1bY  A", "A||    X", 1, 2},
    {"vt52 row out of range keeps the row", Vt52, "ab\x1bYx%Q", "ab   Q", 1, 7},
    {"vt52 moves and erase", Vt52, "abcd\x1b" "D\x1b" "D\x1bK\x1b" "B\x1b" "Cz", "ab|   z", 2, 5},
    {"vt52 identify", Vt52, "\x1bZ", "", 1, 1, "\x1b/Z"},
    {"vt52 graphics", Vt52, "\x1b" "Faq\x1bGaq", "▒─aq", 1, 5},
    {"vt52 reverse line feed scrolls at top", Vt52, "top\x1bI", "|top", 1, 4},
    {"vt52 ignores ansi", Vt52, "\x1b[2Jx", "2Jx", 1, 4},
    // VT-100
    {"vt100 pending wrap", Vt100, "0123456789\rA", "A123456789", 1, 2},
    {"vt100 wrap on next char", Vt100, "0123456789X", "0123456789|X", 2, 2},
    {"vt100 no autowrap", Vt100, "\x1b[?7l0123456789XYZ", "012345678Z", 1, 10},
    {"vt100 scroll region", Vt100, "1\r\n2\r\n3\r\n4\r\n5\x1b[2;4r\x1b[4;1H\nX", "1|3|4|X|5", 4, 2},
    {"vt100 origin mode", Vt100, "\x1b[3;5r\x1b[?6h\x1b[1;1HA\x1b[9;1HB\x1b[6n", "||A||B", 5, 2, "\x1b[3;2R"},
    {"vt100 index reverse index next line", Vt100, "a\x1b" "Db\x1bMc\x1b" "Ed", "a c|db", 2, 2},
    {"vt100 tab stops", Vt100, "\x1b[3g\x1b[4G\x1bH\x1b[8G\x1bH\r\tx\tz\r\x1b[4G\x1b[g\r\ty", "   x   y", 1, 9},
    {"vt100 uk and dec graphics with shift out", Vt100, "\x1b(A\x1b)0#\x0eqx\x0f#", "£─│£", 1, 5},
    {"vt100 save restore keeps charset", Vt100, "\x1b(0\x1b" "7\x1b(Bq\x1b" "8q", "─", 1, 2},
    {"vt100 insert delete chars", Vt100, "abcdef\x1b[1;2H\x1b[2@\x1b[1;5H\x1b[P", "a  bdef", 1, 5},
    {"vt100 insert delete lines", Vt100, "1\r\n2\r\n3\x1b[2;1H\x1b[L\x1b[3;1H\x1b[2M", "1", 3, 1},
    {"vt100 erase display", Vt100, "abc\r\ndef\r\nghi\x1b[2;2H\x1b[1J", "|  f|ghi", 2, 2},
    {"vt100 device attributes", Vt100, "\x1b[c\x1b[5n\x1bZ", "", 1, 1, "\x1b[?1;2c\x1b[0n\x1b[?1;2c"},
    {"vt100 alignment", Vt100, "\x1b[2;3r\x1b#8", "EEEEEEEEEE|EEEEEEEEEE|EEEEEEEEEE|EEEEEEEEEE|EEEEEEEEEE", 1, 1},
    {"vt100 new line mode", Vt100, "\x1b[20ha\nb", "a|b", 2, 2},
    {"vt100 vt52 mode and back", Vt100, "\x1b[?2l\x1bY!!x\x1b<\x1b[1;1Hy", "y| x", 1, 2},
    {"vt100 controls inside a sequence", Vt100, "abc\x1b[2\bC!", "abc !", 1, 6},
    {"vt100 cancel", Vt100, "\x1b[1;2\x18x", "x", 1, 2},
    {"vt100 osc skipped", Vt100, "\x1b]0;title\x07" "a\x1b]2;t\x1b\\b", "ab", 1, 3},
    {"vt100 leading zeros", Vt100, "\x1b[00002;00003Hx", "|  x", 2, 4},
    {"vt100 cursor stops at margins", Vt100, "\x1b[2;4r\x1b[3;1H\x1b[9A+\x1b[9B-", "|+|| -", 4, 3},
};

}  // namespace

TEST(VtEmulation, Cases)
{
    for (const Case& c : kCases) {
        vt::Emulation e(5, 10, 0, c.mode);
        e.feed(c.input);
        EXPECT_EQ(screenText(e), c.screen) << c.name;
        EXPECT_EQ(e.cursorRow() + 1, c.row) << c.name;
        EXPECT_EQ(e.cursorColumn() + 1, c.col) << c.name;
        EXPECT_EQ(e.takeReplies(), c.replies) << c.name;
    }
}

TEST(VtEmulation, AnsiColoursBoldIsBrightBlinkAndReset)
{
    vt::Emulation e(2, 10, 0, vt::Mode::AnsiBbs);
    e.feed("\x1b[1;31;44mA\x1b[5;32mB\x1b[0mC\x1b[7mD");
    const vt::Cell* r = e.screen().row(0);
    EXPECT_EQ(r[0].attr, (vt::Attr{4, 1, vt::Bold}));          // red on blue, bold (bright when painted)
    EXPECT_EQ(r[1].attr, (vt::Attr{2, 1, vt::Bold | vt::Blink}));
    EXPECT_EQ(r[2].attr, vt::Attr{});
    EXPECT_EQ(r[3].attr.flags, vt::Reverse);
    // Erase takes the background colour.
    e.feed("\x1b[0;46m\x1b[2K");
    EXPECT_EQ(e.screen().row(0)[5].attr.bg, 3);
}

TEST(VtEmulation, DestructiveBackspaceOnlyForTtyAndAnsi)
{
    for (auto mode : {vt::Mode::Tty, vt::Mode::AnsiBbs, vt::Mode::Vt100}) {
        vt::Emulation e(2, 10, 0, mode);
        e.setDestructiveBackspace(true);
        e.feed("abc\b");
        EXPECT_EQ(screenText(e), mode == vt::Mode::Vt100 ? "abc" : "ab") << int(mode);
    }
}

TEST(VtEmulation, ScrollBackKeepsRowsAndDropsTheOldest)
{
    vt::Emulation e(3, 10, 4, vt::Mode::AnsiBbs);
    for (int i = 1; i <= 10; ++i)
        e.feed("line" + std::to_string(i) + (i < 10 ? "\r\n" : ""));
    const vt::Screen& s = e.screen();
    EXPECT_EQ(s.historyCount(), 4);
    EXPECT_EQ(vt::rowText(s.historyRow(0), 10), u"line4");
    EXPECT_EQ(vt::rowText(s.historyRow(3), 10), u"line7");
    EXPECT_EQ(vt::rowText(s.row(2), 10), u"line10");
    // A scrolling region does not feed the scroll-back.
    e.feed("\x1b[1;2r\x1b[2;1H\n\n");
    EXPECT_EQ(s.historyCount(), 4);
    EXPECT_EQ(vt::rowText(s.historyRow(3), 10), u"line7");
}

TEST(VtEmulation, ResizeKeepsTheCursorRowVisible)
{
    vt::Emulation e(5, 10, 10, vt::Mode::Vt100);
    e.feed("1\r\n2\r\n3\r\n4\r\n5");
    e.resize(2, 4, 10);
    EXPECT_EQ(screenText(e), "4|5");
    EXPECT_EQ(e.cursorRow(), 1);
    EXPECT_EQ(e.screen().historyCount(), 3);
    e.resize(6, 20, 10);
    EXPECT_EQ(screenText(e), "4|5");
}

TEST(VtEmulation, KeysFollowTheModes)
{
    vt::Emulation e(5, 10, 0, vt::Mode::Vt100);
    EXPECT_EQ(e.encodeKey(vt::Key::Up), "\x1b[A");
    EXPECT_EQ(e.encodeKey(vt::Key::Kp5), "5");
    e.feed("\x1b[?1h\x1b=\x1b[20h");
    EXPECT_EQ(e.encodeKey(vt::Key::Up), "\x1bOA");
    EXPECT_EQ(e.encodeKey(vt::Key::Kp5), "\x1bOu");
    EXPECT_EQ(e.encodeKey(vt::Key::KpEnter), "\x1bOM");
    EXPECT_EQ(e.encodeKey(vt::Key::Enter), "\r\n");
    EXPECT_EQ(e.encodeKey(vt::Key::F1), "\x1bOP");
    e.feed("\x1b[?2l");  // VT-52 mode
    EXPECT_EQ(e.encodeKey(vt::Key::Up), "\x1b" "A");
    EXPECT_EQ(e.encodeKey(vt::Key::Kp5), "\x1b?u");
    vt::Emulation tty(5, 10, 0, vt::Mode::Tty);
    EXPECT_EQ(tty.encodeKey(vt::Key::Up), "");
    EXPECT_EQ(tty.encodeKey(vt::Key::PageUp), "");
}

TEST(VtEmulation, HostileInputStaysBounded)
{
    // Huge and many parameters, endless sequences and strings, random bytes:
    // no crash, the cursor stays on the screen, replies stay bounded.
    // Built by appending: GCC 12 warns falsely (-Warray-bounds) about the
    // concatenation of temporary strings when the build precompiles headers.
    std::string huge = "\x1b[";
    huge.append(100000, '9').append(";").append(5000, ';').append("H");
    huge += "\x1b[99999;99999H\x1b[99999@\x1b[99999P\x1b[99999L\x1b[99999M\x1b[99999X";
    huge.append("\x1b]").append(1 << 20, 'x');  // an OSC that never ends
    std::string dsr;
    for (int i = 0; i < 100000; ++i)
        dsr += "\x1b[6n";
    for (auto mode : {vt::Mode::Tty, vt::Mode::AnsiBbs, vt::Mode::Vt52, vt::Mode::Vt100}) {
        vt::Emulation e(24, 80, 100, mode);
        e.feed(huge);
        e.feed("\x07\x1b\\ok");
        e.feed(dsr);
        EXPECT_LE(e.takeReplies().size(), 4096u + 16u);
        EXPECT_LT(e.cursorRow(), 24);
        EXPECT_LT(e.cursorColumn(), 80);
    }
}

TEST(VtEmulation, SeededRandomInput)
{
    // Random bytes biased toward escape sequences, for every emulation and
    // a few screen sizes; the same seed always gives the same run.
    std::mt19937 rng(20261217);
    const char pieces[] = "\x1b[;?0123456789HJKmrhlABCDEFGMPL@cnsu#()78=<>Yq\r\n\b\t\x0e\x0f\x18";
    for (int round = 0; round < 40; ++round) {
        const auto mode = static_cast<vt::Mode>(1 + round % 4);
        const int rows = 1 + static_cast<int>(rng() % 30), cols = 1 + static_cast<int>(rng() % 100);
        vt::Emulation e(rows, cols, static_cast<int>(rng() % 50), mode);
        std::string buf;
        for (int i = 0; i < 20000; ++i) {
            const unsigned r = rng();
            buf += (r & 3) ? pieces[(r >> 8) % (sizeof pieces - 1)] : static_cast<char>(r >> 16);
        }
        e.feed(buf);
        ASSERT_LT(e.cursorRow(), rows);
        ASSERT_LT(e.cursorColumn(), cols);
        if (round % 8 == 0)
            e.resize(1 + static_cast<int>(rng() % 30), 1 + static_cast<int>(rng() % 100), 10);
        e.feed(buf);
        ASSERT_LT(e.cursorRow(), e.screen().rows());
        ASSERT_LT(e.cursorColumn(), e.screen().columns());
        e.takeReplies();
    }
}

TEST(VtEmulation, WriteTextPutsCharactersAsTheyStand)
{
    vt::Emulation e(3, 10, 5, vt::Mode::Vt100);
    e.writeText(u"a\x1b[2Jb\r\n╔═╗\r\n");
    EXPECT_EQ(screenText(e), "a[2Jb|╔═╗");
    EXPECT_EQ(e.cursorRow(), 2);
    EXPECT_EQ(e.cursorColumn(), 0);
}

TEST(CaptureWriter, ThreeForms)
{
    QTemporaryDir dir;
    const QByteArray in("A\x1b[1;31mred\x1b[0m\r\n\x07tab\there\x1b]0;t\x07\xc9!\x7f", 35);
    const struct {
        short form;
        QByteArray expected;
    } cases[] = {
        {vt::CaptureWriter::Standard, QByteArray("Ared\r\ntab\there\xc9!")},
        {vt::CaptureWriter::Binary, in},
        {vt::CaptureWriter::Visible,
         QByteArray("A^[[1;31mred^[[0m^M^J\r\n^Gtab^Ihere^[]0;t^G\xc9!^?")},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(QStringLiteral("cap%1.txt").arg(c.form));
        vt::CaptureWriter w;
        w.setForm(c.form);
        ASSERT_TRUE(w.open(path));
        // In two pieces, split inside a sequence.
        w.write(in.left(5));
        w.write(in.mid(5));
        w.close();
        // A second capture appends.
        ASSERT_TRUE(w.open(path));
        w.write("z");
        w.close();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), c.expected + "z") << c.form;
    }
    vt::CaptureWriter bad;
    EXPECT_FALSE(bad.open(dir.filePath(QStringLiteral("no/such/folder/x.txt"))));
    EXPECT_FALSE(bad.errorString().isEmpty());
    EXPECT_TRUE(bad.fileName().isEmpty());
}

// A write the file system refuses (here the file-size limit, as a full disk
// would) closes the capture with the reason and keeps what was written.
TEST(CaptureWriter, FailedWriteClosesAndKeepsWhatWasWritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cap.txt"));
    vt::CaptureWriter w;
    w.setForm(vt::CaptureWriter::Binary);
    ASSERT_TRUE(w.open(path));
    EXPECT_TRUE(w.write("first "));

    struct rlimit kept {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &kept), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = kept;
    small.rlim_cur = 10;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool ok = w.write("second and more");
    const bool stillOpen = w.isOpen();
    ::setrlimit(RLIMIT_FSIZE, &kept);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(ok);
    EXPECT_FALSE(stillOpen);
    EXPECT_TRUE(w.fileName().isEmpty());
    EXPECT_FALSE(w.errorString().isEmpty());
    EXPECT_TRUE(w.write("later"));  // closed: nothing more is written
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray content = f.readAll();
    EXPECT_TRUE(content.startsWith("first ")) << content.toStdString();
    EXPECT_LE(content.size(), 10);
}

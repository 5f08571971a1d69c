// The terminal screen of the serial control: text in and out, cursor,
// selection, keys and their events, colours as painted, capture file, and
// how the widget follows the text: in frames, only the cells that changed,
// a scroll by moving the pixels.
#include "comm/CommControl.h"
#include "SimModem.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QWindow>

#include <atomic>
#include <pty.h>
#include <random>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

void mouse(CommControl& c, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, at, c.mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(&c, &e);
}

void key(CommControl& c, int k, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, k, mods, text);
    QApplication::sendEvent(&c, &press);
    QKeyEvent release(QEvent::KeyRelease, k, mods, text);
    QApplication::sendEvent(&c, &release);
}

}  // namespace

TEST(CommControlScreen, DispTextAndCursor)
{
    CommControl c;
    c.setEmulation(2);
    c.setDisp(QStringLiteral("Hello\r\nWorld"));
    EXPECT_EQ(c.Text(), QStringLiteral("Hello\r\nWorld\r\n"));
    EXPECT_EQ(c.CursorRow(), 2);
    EXPECT_EQ(c.CursorColumn(), 6);
    // Disp takes each character as one byte of the code page of the terminal.
    c.setDisp(QStringLiteral("\r\n") + QChar(0xC9) + QChar(0xCD) + QChar(0xBB));
    EXPECT_EQ(c.Text(), QStringLiteral("Hello\r\nWorld\r\n╔═╗\r\n"));
    // Text read and put back gives the same text; empty text clears.
    const QString kept = c.Text();
    c.setText(kept);
    EXPECT_EQ(c.Text(), kept);
    EXPECT_EQ(c.CursorRow(), 4);
    EXPECT_EQ(c.CursorColumn(), 1);
    c.setText(QString());
    EXPECT_EQ(c.Text(), QString());
    EXPECT_EQ(c.CursorRow(), 1);
    // The terminal settings' restore: trailing line ends cut, one added.
    c.setDisp(QStringLiteral("\r\n"));
    EXPECT_EQ(c.CursorRow(), 2);
}

TEST(CommControlScreen, ScrollBackIsPartOfTheText)
{
    CommControl c;
    c.setRows(3);
    c.setColumns(20);
    c.setScrollRows(2);
    c.setDisp(QStringLiteral("1\r\n2\r\n3\r\n4\r\n5\r\n6"));
    EXPECT_EQ(c.Text(), QStringLiteral("2\r\n3\r\n4\r\n5\r\n6\r\n"));
}

TEST(CommControlScreen, PropertyRanges)
{
    CommControl c;
    c.setEmulation(4);
    c.setEmulation(5);
    c.setEmulation(0);
    EXPECT_EQ(c.Emulation(), 4);
    c.setForeColor(14);
    c.setForeColor(16);
    c.setBackColor(1);
    c.setBackColor(-1);
    EXPECT_EQ(c.ForeColor(), 14);
    EXPECT_EQ(c.BackColor(), 1);
    c.setColorFilter(2);
    c.setColorFilter(3);
    EXPECT_EQ(c.ColorFilter(), 2);
    c.setScrollRows(0);
    EXPECT_EQ(c.ScrollRows(), 1);
    c.setScrollRows(9000);
    EXPECT_EQ(c.ScrollRows(), 8192);
    c.setColumns(0);
    EXPECT_EQ(c.Columns(), 1);
    c.setColumns(80);
    c.setRows(25);
    EXPECT_EQ(c.Rows(), 25);
    EXPECT_EQ(c.Columns(), 80);
    const QString font = c.Font();
    EXPECT_FALSE(c.setFont(QStringLiteral("No Such Font At All 123")));
    EXPECT_FALSE(c.LastError().isEmpty());
    EXPECT_EQ(c.Font(), font);
    c.setFontSize(12.5);
    EXPECT_DOUBLE_EQ(c.FontSize(), 12.5);
    EXPECT_EQ(QColor(c.PaletteColor(1)), QColor(0, 0, 128));
    EXPECT_EQ(QColor(c.PaletteColor(14)), QColor(255, 255, 0));
}

TEST(CommControlScreen, MouseSelectionAndSelLength)
{
    CommControl c;
    c.setAutoSize(-1);
    c.show();
    c.setDisp(QStringLiteral("say HELLO there"));
    // Cell size from the painted width: the autosized widget is 80 cells plus a scroll bar.
    const int cw = (c.width() - c.style()->pixelMetric(QStyle::PM_ScrollBarExtent)) / 80;
    const int ch = c.height() / 25;
    auto at = [&](int col) { return QPoint(col * cw + cw / 2, ch / 2); };
    mouse(c, QEvent::MouseButtonPress, at(4), Qt::LeftButton);
    mouse(c, QEvent::MouseMove, at(6), Qt::LeftButton);
    mouse(c, QEvent::MouseMove, at(8), Qt::LeftButton);
    mouse(c, QEvent::MouseButtonRelease, at(8), Qt::NoButton);
    EXPECT_EQ(c.SelText(), QStringLiteral("HELLO"));
    EXPECT_EQ(c.SelLength(), 5);
    c.setSelLength(0);
    EXPECT_EQ(c.SelLength(), 0);
    EXPECT_EQ(c.SelText(), QString());
    // A click without a drag selects nothing.
    mouse(c, QEvent::MouseButtonPress, at(2), Qt::LeftButton);
    mouse(c, QEvent::MouseButtonRelease, at(2), Qt::NoButton);
    EXPECT_EQ(c.SelLength(), 0);
    // SelLength set from the program: cells from the top of the screen.
    c.setSelLength(3);
    EXPECT_EQ(c.SelText(), QStringLiteral("say"));
}

TEST(CommControlScreen, KeysRaiseKeyDownAndKeyPress)
{
    CommControl c;
    ASSERT_EQ(c.AutoProcess(), 0);
    QList<QPair<int, int>> down;
    QList<int> press;
    int newLine = 0;
    QObject::connect(&c, &CommControl::KeyDown, [&](short k, short s) { down << qMakePair(int(k), int(s)); });
    QObject::connect(&c, &CommControl::KeyPress, [&](short k) { press << k; });
    QObject::connect(&c, &CommControl::SendNewLine, [&] { ++newLine; });
    key(c, Qt::Key_PageUp);
    key(c, Qt::Key_Insert, Qt::ShiftModifier);
    key(c, Qt::Key_Insert, Qt::ControlModifier);
    key(c, Qt::Key_Delete);
    key(c, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    key(c, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
    key(c, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
    key(c, Qt::Key_C, Qt::ControlModifier);
    const QList<QPair<int, int>> wantDown = {{33, 0}, {45, 1}, {45, 2}, {46, 0}, {65, 0}, {27, 0}, {9, 0}, {67, 2}};
    EXPECT_EQ(down, wantDown);
    EXPECT_EQ(press, (QList<int>{'a', 27, 9, 3}));
    // Nothing typed reaches the screen while the program handles the keys.
    EXPECT_EQ(c.Text(), QString());
    // In new-line mode Enter asks the program for a new line.
    c.setEmulation(4);
    key(c, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    EXPECT_EQ(newLine, 0);
    EXPECT_EQ(press.last(), 13);
    c.setDisp(QStringLiteral("\x1b[20h"));
    const qsizetype presses = press.size();
    key(c, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    EXPECT_EQ(newLine, 1);
    EXPECT_EQ(press.size(), presses);
}

TEST(CommControlScreen, BellEvent)
{
    CommControl c;
    int bells = 0;
    QObject::connect(&c, &CommControl::Bell, [&](int, int) { ++bells; });
    c.setDisp(QStringLiteral("ding\a"));
    EXPECT_EQ(bells, 1);
}

TEST(CommControlScreen, PaintsColoursSelectionAndFilter)
{
    CommControl c;
    c.setAutoSize(-1);
    c.setEmulation(2);
    c.setForeColor(15);
    c.setBackColor(1);
    c.setDisp(QStringLiteral("\x1b[41m   \x1b[0m\x1b[1;30mX"));
    const int cw = (c.width() - c.style()->pixelMetric(QStyle::PM_ScrollBarExtent)) / 80;
    const int ch = c.height() / 25;
    auto pixel = [&](int row, int col) {
        return QColor(c.grab().toImage().pixel(col * cw + 1, row * ch + 1));
    };
    EXPECT_EQ(pixel(0, 1), QColor(128, 0, 0));   // red background (colour 4)
    EXPECT_EQ(pixel(5, 5), QColor(0, 0, 128));   // BackColor 1
    // Grey scale.
    c.setColorFilter(1);
    const int g = qGray(qRgb(128, 0, 0));
    EXPECT_EQ(pixel(0, 1), QColor(g, g, g));
    // Monochrome: a dark background becomes black.
    c.setColorFilter(2);
    EXPECT_EQ(pixel(5, 5), QColor(0, 0, 0));
    c.setColorFilter(0);
    // A selected cell shows reversed: the foreground colour as background.
    c.setSelLength(1);
    EXPECT_EQ(pixel(0, 0), QColor(255, 255, 255));
}

TEST(CommControlScreen, CaptureFileThatCannotBeOpened)
{
    QTemporaryDir dir;
    CommControl c;
    c.setCaptureMode(2);
    EXPECT_EQ(c.CaptureMode(), 2);
    c.setCaptureMode(3);
    EXPECT_EQ(c.CaptureMode(), 2);
    EXPECT_FALSE(c.setCaptureFilename(dir.filePath(QStringLiteral("missing/folder/cap.txt"))));
    EXPECT_FALSE(c.LastError().isEmpty());
    EXPECT_EQ(c.CaptureFilename(), QString());
    c.setDisp(QStringLiteral("still works"));
    EXPECT_EQ(c.Text(), QStringLiteral("still works\r\n"));
    const QString name = dir.filePath(QStringLiteral("cap.txt"));
    EXPECT_TRUE(c.setCaptureFilename(name));
    EXPECT_EQ(c.CaptureFilename(), name);
    EXPECT_TRUE(QFile::exists(name));
    EXPECT_TRUE(c.setCaptureFilename(QString()));
    EXPECT_EQ(c.CaptureFilename(), QString());
}

namespace {
// Keeps the regions of the paint events a widget gets, and counts them.
struct PaintSpy : QObject {
    QRegion painted;
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent*>(e)->region();
            ++paints;
        }
        return false;
    }
};

// Cell size of an autosized control of 80 columns and 25 rows.
QSize cellSize(const CommControl& c)
{
    return QSize((c.width() - c.style()->pixelMetric(QStyle::PM_ScrollBarExtent)) / 80, c.height() / 25);
}

// A control shown on the screen without taking the focus (its cursor is
// then drawn as an outline and does not blink).
void showQuietly(CommControl& c)
{
    c.setAttribute(Qt::WA_ShowWithoutActivating);
    c.show();
    ASSERT_TRUE(WaitUntil([&] { return c.windowHandle() && c.windowHandle()->isExposed(); }, 5000));
    c.clearFocus();
}

// The cells as they are on the screen (the window's pixels).
QImage onScreen(CommControl& c)
{
    const QSize cell = cellSize(c);
    return c.screen()->grabWindow(c.winId()).toImage().convertToFormat(QImage::Format_RGB32)
        .copy(0, 0, cell.width() * 80, cell.height() * 25);
}

// The cells as a control that was never shown paints them: drawn afresh
// from the text it holds.
QImage drawnAfresh(CommControl& c)
{
    const QSize cell = cellSize(c);
    return c.grab().toImage().convertToFormat(QImage::Format_RGB32).copy(0, 0, cell.width() * 80, cell.height() * 25);
}

// Waits until the shown control's screen looks as a fresh control's with
// the same emulation and text.
bool showsText(CommControl& c, const QByteArray& text, int ms = 5000)
{
    CommControl fresh;
    fresh.setAutoSize(-1);
    fresh.setEmulation(c.Emulation());
    fresh.setDispBytes(text);
    const QImage want = drawnAfresh(fresh);
    return WaitUntil([&] { return onScreen(c) == want; }, ms);
}

// Text with colour as a host sends it: lines of words in colours, cursor
// moves with erases, a scrolling region now and then, screen clears.
QByteArray colouredText(std::size_t bytes)
{
    std::mt19937 rng(29);
    const char* words[] = {"STORM", "warning", "tropical", "depression", "north", "12", "knots", "1004", "mb",
                           "gusts", "rain"};
    QByteArray s;
    while (static_cast<std::size_t>(s.size()) < bytes) {
        const unsigned r = rng() % 100;
        if (r < 60) {
            for (int len = 0; len < 70;) {
                const char* w = words[rng() % 11];
                s += w;
                s += ' ';
                len += static_cast<int>(qstrlen(w)) + 1;
            }
            s += "\r\n";
        } else if (r < 85) {
            s += "\x1b[" + QByteArray::number(rng() % 2) + ';' + QByteArray::number(30 + rng() % 8) + ';'
                + QByteArray::number(40 + rng() % 8) + 'm' + words[rng() % 11] + "\x1b[0m ";
        } else if (r < 95) {
            s += "\x1b[" + QByteArray::number(1 + rng() % 25) + ';' + QByteArray::number(1 + rng() % 80) + 'H'
                + "\x1b[K" + words[rng() % 11];
        } else if (r < 99) {
            s += "\x1b[5;20r\x1b[20;1H";
            for (int i = 0; i < 4; ++i)
                s += "in the region\r\n";
            s += "\x1b[r\x1b[25;1H";
        } else {
            s += "\x1b[2J\x1b[H";
        }
    }
    return s;
}
}  // namespace

TEST(CommControlScreen, RepaintsOnlyTheChangedCells)
{
    CommControl c;
    c.setAutoSize(-1);
    c.setEmulation(4);
    showQuietly(c);
    const int cw = cellSize(c).width(), ch = cellSize(c).height();
    c.setDisp(QStringLiteral("some text on the first row"));
    ASSERT_TRUE(showsText(c, "some text on the first row"));
    PaintSpy spy;
    c.installEventFilter(&spy);
    c.setDisp(QStringLiteral("\x1b[10;20HX"));
    ASSERT_TRUE(showsText(c, "some text on the first row\x1b[10;20HX"));
    // The new character and the cursor's old and new cells, nothing else.
    QRegion expected(QRect(19 * cw, 9 * ch, 2 * cw, ch));
    expected += QRect(26 * cw, 0, cw, ch);
    EXPECT_FALSE(spy.painted.isEmpty());
    EXPECT_TRUE((spy.painted - expected).isEmpty()) << spy.painted.boundingRect().x() << ","
                                                    << spy.painted.boundingRect().y() << " "
                                                    << spy.painted.boundingRect().width() << "x"
                                                    << spy.painted.boundingRect().height();
}

// A line feed on the last row scrolls the screen: the rows above move as
// pixels, only the new bottom row (and the cursor) is painted, and the
// screen then looks as a fresh drawing of the text.
TEST(CommControlScreen, AScrollMovesThePixelsAndPaintsOnlyTheNewRow)
{
    QByteArray text;
    for (int i = 1; i <= 25; ++i)
        text += "\x1b[3" + QByteArray::number(i % 8) + "mline " + QByteArray::number(i) + (i < 25 ? "\r\n" : "");
    CommControl c;
    c.setAutoSize(-1);
    c.setEmulation(2);
    showQuietly(c);
    const int cw = cellSize(c).width(), ch = cellSize(c).height();
    c.setDispBytes(text);
    ASSERT_TRUE(showsText(c, text));

    PaintSpy spy;
    c.installEventFilter(&spy);
    c.setDispBytes("\r\nnext line");
    ASSERT_TRUE(showsText(c, text + "\r\nnext line"));
    // The bottom row, and the cursor's cell before the scroll (now a row
    // up). The scroll bar's column beside the cells is the bar's business.
    QRegion expected(QRect(0, 24 * ch, 80 * cw, ch));
    expected += QRect(7 * cw, 23 * ch, cw, ch);
    const QRegion cells = spy.painted & QRect(0, 0, 80 * cw, 25 * ch);
    EXPECT_FALSE(cells.isEmpty());
    EXPECT_TRUE((cells - expected).isEmpty()) << cells.boundingRect().y() << " " << cells.boundingRect().height();
}

// Text streaming in on the port goes through the emulation as it comes,
// while the widget paints at most once a frame (16 ms), and when the stream
// stops the screen shows the emulation's last screen.
TEST(CommControlScreen, AStreamIsPaintedOnceAFrameAndEndsOnTheLastScreen)
{
    struct termios raw {};
    cfmakeraw(&raw);
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, &raw, nullptr), 0);
    char name[64] = {};
    ASSERT_EQ(::ttyname_r(slave, name, sizeof name), 0);
    CommControl c;
    c.setAutoSize(-1);
    c.setEmulation(2);
    c.setAutoProcess(1);
    c.setDevicePath(QString::fromLatin1(name));
    ASSERT_TRUE(c.setPortOpen(true)) << c.LastError().toStdString();
    showQuietly(c);

    const QByteArray text = colouredText(768 * 1024);
    PaintSpy spy;
    c.installEventFilter(&spy);
    QElapsedTimer t;
    t.start();
    // The host writes the text and asks for a status report; the answer
    // comes once the emulation has taken every byte.
    std::thread host([&] {
        for (qsizetype at = 0; at < text.size();) {
            const ssize_t n = ::write(master, text.constData() + at, static_cast<size_t>(text.size() - at));
            if (n <= 0)
                return;
            at += n;
        }
        (void)!::write(master, "\x1b[5n", 4);
    });
    QByteArray answer;
    const bool answered = WaitUntil([&] {
        TestFiles::readWhatIsThere(master, answer);
        return answer.contains("\x1b[0n");
    }, 120000);
    const qint64 elapsed = t.elapsed();
    host.join();
    ASSERT_TRUE(answered);
    EXPECT_LE(spy.paints, elapsed / 16 + 3) << "in " << elapsed << " ms";

    EXPECT_TRUE(showsText(c, text));
    c.setPortOpen(false);
    ::close(slave);
    ::close(master);
}

// A control of a fixed size inside a window (the terminal dialog's
// sample) whose font shrinks while the window system has parts of it
// painted before the next frame: every row is drawn in the new font, and
// the room the larger cells took shows the background colour, with no old
// pixels left. Each case is a font size the text goes from and to.
TEST(CommControlScreen, NewFontLeavesNoOldPixelsWhenPartsArePaintedFirst)
{
    struct Case {
        double from, to;
    };
    const QByteArray text = "Aa Bb Cc Dd Ee Ff Gg Hh\r\n\xda\xc4\xc2\xc4\xbf\r\n\xc0\xc4\xc1\xc4\xd9";
    auto prepare = [&](CommControl& c, double points) {
        c.setFocusPolicy(Qt::NoFocus);  // the cursor an outline that does not blink
        c.setAutoSize(0);
        c.setRows(13);
        c.setColumns(36);
        c.setScrollRows(1);
        c.setFontSize(points);
        c.resize(314, 220);
        c.setBackColor(2);
    };
    for (const Case k : {Case{12, 9}, Case{20, 10}}) {
        SCOPED_TRACE(testing::Message() << k.from << " to " << k.to << " points");
        // What the control must look like: one never shown, drawn afresh.
        auto afresh = [&](double points) {
            CommControl fresh;
            prepare(fresh, points);
            fresh.setDispBytes(text);
            return fresh.grab().toImage().convertToFormat(QImage::Format_RGB32);
        };
        QWidget window;
        window.resize(400, 300);
        CommControl c(&window);
        prepare(c, k.from);
        c.move(8, 22);
        window.setAttribute(Qt::WA_ShowWithoutActivating);
        window.show();
        ASSERT_TRUE(WaitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 5000));
        c.setDispBytes(text);
        auto onWindow = [&] {
            return c.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32)
                .copy(c.geometry());
        };
        const QImage before = afresh(k.from);
        ASSERT_TRUE(WaitUntil([&] { return onWindow() == before; }, 5000));
        // As the terminal dialog shows a newly chosen font: the new size,
        // then the sample text again.
        c.setFontSize(k.to);
        c.setText(QString());
        c.setDispBytes(text);
        // The window system asks for parts at once (where the scroll bar
        // was, a strip of the cells), before the next frame.
        c.repaint(QRect(c.width() - 40, 0, 40, c.height()));
        c.repaint(QRect(0, 0, 30, c.height()));
        const QImage after = afresh(k.to);
        EXPECT_TRUE(WaitUntil([&] { return onWindow() == after; }, 5000));
    }
}

// A terminal smaller than its rows (the window fitted to a small screen
// turns AutoSize off and shortens it, or the user shrinks the window): the
// view follows the text coming in down to the last row, the rows above are
// reached with the wheel, and new text brings the view back to the cursor.
TEST(CommControlScreen, ATerminalShorterThanItsRowsShowsTheCursorsRow)
{
    CommControl c;
    c.setAutoSize(-1);
    c.setEmulation(2);
    c.setForeColor(15);
    c.setBackColor(0);
    const int cw = (c.width() - c.style()->pixelMetric(QStyle::PM_ScrollBarExtent)) / 80;
    const int ch = c.height() / 25;
    c.setAutoSize(0);
    c.resize(c.width(), 10 * ch + ch / 2);   // ten rows and a half shown of 25
    showQuietly(c);
    // The colour in the middle of a cell (the coloured rows hold blanks).
    auto shows = [&](int row, int col, QColor want) {
        return WaitUntil([&] {
            return QColor(c.grab().toImage().pixel(col * cw + cw / 2, row * ch + ch / 2)) == want;
        }, 5000);
    };
    const QColor red(128, 0, 0), blue(0, 0, 128), black(0, 0, 0);
    const QByteArray redBlanks = "\x1b[41m     \x1b[0m", blueBlanks = "\x1b[44m     \x1b[0m";

    // The first row blue, the rows below plain, the last one red.
    QByteArray text = blueBlanks;
    for (int i = 2; i <= 24; ++i)
        text += "\r\nrow " + QByteArray::number(i);
    text += "\r\n" + redBlanks;
    c.setDispBytes(text);
    ASSERT_EQ(c.CursorRow(), 25);
    EXPECT_TRUE(shows(9, 2, red)) << "the cursor's row is the last one shown";
    EXPECT_TRUE(shows(0, 10, black));

    // The wheel reaches the rows above, up to the first.
    auto wheel = [&](int notches) {
        const QPoint at(c.width() / 3, c.height() / 2);
        QWheelEvent e(at, c.mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(&c, &e);
    };
    wheel(5);   // fifteen rows up
    EXPECT_TRUE(shows(0, 2, blue)) << "the first row at the top";
    EXPECT_TRUE(shows(9, 10, black));

    // Text coming in: the view goes back to the cursor's row.
    c.setDispBytes("\r\n" + redBlanks);
    EXPECT_TRUE(shows(9, 2, red));
    // A cursor moved home is shown at the top again.
    c.setDispBytes("\x1b[H" + blueBlanks);
    EXPECT_TRUE(shows(0, 2, blue));

    // Made tall enough again, the terminal shows all its rows from the top.
    c.resize(c.width(), 25 * ch);
    EXPECT_TRUE(shows(0, 2, blue));
    EXPECT_TRUE(shows(24, 2, red));
}

// The user scrolls back with the mouse wheel, then text comes in. With
// AutoScroll on, any text brings the view back to the live screen, also a
// prompt or an echo that ends on the cursor's row without a line feed; with
// AutoScroll 0 the view keeps showing the same lines.
TEST(CommControlScreen, TextComingInWhileScrolledBackFollowsAutoScroll)
{
    struct Case {
        short autoScroll;
        const char* text;
        int backAfter;   // rows scrolled back from the live screen afterwards
    };
    const Case cases[] = {
        {4, "Password: ", 0},
        {4, "x\r\ny", 0},
        {0, "Password: ", 3},
        {0, "x\r\ny", 4},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "AutoScroll " << k.autoScroll << ", text " << k.text);
        CommControl c;
        c.setAutoSize(-1);
        c.setEmulation(2);
        c.setRows(5);
        c.setColumns(20);
        c.setScrollRows(50);
        c.setAutoScroll(k.autoScroll);
        showQuietly(c);
        QByteArray lines;
        for (int i = 1; i <= 15; ++i)
            lines += QByteArray::number(i) + (i < 15 ? "\r\n" : "");
        c.setDispBytes(lines);
        auto* bar = c.findChild<QScrollBar*>();
        ASSERT_NE(bar, nullptr);
        ASSERT_TRUE(WaitUntil([&] { return bar->maximum() == 10 && bar->value() == 10; }, 5000));

        // One notch of the wheel up: three rows back.
        const QPoint at(c.width() / 3, c.height() / 2);
        QWheelEvent wheel(at, c.mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&c, &wheel);
        ASSERT_TRUE(WaitUntil([&] { return bar->value() == 7; }, 5000));

        c.setDispBytes(k.text);
        EXPECT_TRUE(WaitUntil([&] { return bar->maximum() - bar->value() == k.backAfter; }, 5000))
            << "rows back: " << bar->maximum() - bar->value();
    }
}

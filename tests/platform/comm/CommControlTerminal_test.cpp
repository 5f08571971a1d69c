// The terminal screen on a real port (a pseudo-terminal): with AutoProcess
// on, received data shows on the screen, replies and typed keys go back to
// the port, and the capture file gets the received bytes; with AutoProcess 0
// the data waits in the input buffer and keys are left to the program.
#include "comm/CommControl.h"
#include "SimModem.h"
#include "TestFiles.h"
#include "StatusSink.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

struct TerminalOnPort : ::testing::Test {
    int master = -1, slave = -1;
    CommControl comm;

    void SetUp() override
    {
        struct termios raw {};
        cfmakeraw(&raw);
        ASSERT_EQ(::openpty(&master, &slave, nullptr, &raw, nullptr), 0);
        char name[64] = {};
        ASSERT_EQ(::ttyname_r(slave, name, sizeof name), 0);
        comm.setDevicePath(QString::fromLatin1(name));
        ASSERT_TRUE(comm.setPortOpen(true)) << comm.LastError().toStdString();
    }
    void TearDown() override
    {
        comm.setPortOpen(false);
        ::close(slave);
        ::close(master);
    }
    void hostSends(const QByteArray& b) { ASSERT_EQ(::write(master, b.constData(), b.size()), b.size()); }
    // What the control sent to the host, until want has arrived (or ms).
    QByteArray hostReads(const QByteArray& want, int ms = 3000)
    {
        QByteArray got;
        WaitUntil([&] {
            TestFiles::readWhatIsThere(master, got);
            return got.contains(want);
        }, ms);
        return got;
    }
    void type(int key, const QString& text = {}, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QKeyEvent e(QEvent::KeyPress, key, mods, text);
        QApplication::sendEvent(&comm, &e);
    }
};

TEST_F(TerminalOnPort, AutoProcessShowsDataAndSendsRepliesAndKeys)
{
    comm.setEmulation(4);
    comm.setAutoProcess(1);
    hostSends("login: \x1b[6n");
    ASSERT_TRUE(WaitUntil([&] { return comm.Text() == QStringLiteral("login:\r\n"); }, 3000)) << comm.Text().toStdString();
    EXPECT_EQ(hostReads("\x1b[1;8R"), QByteArray("\x1b[1;8R"));
    EXPECT_EQ(comm.InBufferCount(), 0);
    type(Qt::Key_X, QStringLiteral("x"));
    type(Qt::Key_Up);
    EXPECT_EQ(hostReads("x\x1b[A"), QByteArray("x\x1b[A"));
    hostSends("\x1b[?1h");
    WaitUntil([] { return false; }, 300);  // the mode change arrives
    type(Qt::Key_Up);
    EXPECT_EQ(hostReads("\x1bOA"), QByteArray("\x1bOA"));
    // Local echo shows typed characters.
    comm.setEcho(-1);
    type(Qt::Key_Y, QStringLiteral("y"));
    EXPECT_EQ(hostReads("y"), QByteArray("y"));
    EXPECT_EQ(comm.Text(), QStringLiteral("login: y\r\n"));
}

TEST_F(TerminalOnPort, AutoProcessOffLeavesDataAndKeysToTheProgram)
{
    comm.setAutoProcess(0);
    int presses = 0;
    QObject::connect(&comm, &CommControl::KeyPress, [&](short) { ++presses; });
    hostSends("data");
    ASSERT_TRUE(WaitUntil([&] { return comm.InBufferCount() == 4; }, 3000));
    EXPECT_EQ(comm.Text(), QString());
    type(Qt::Key_X, QStringLiteral("x"));
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(hostReads("x", 300), QByteArray());
}

// A capture file that cannot take more (a full disk) is closed; the status
// line and the control's error say why.
TEST_F(TerminalOnPort, CaptureThatCannotBeWrittenIsClosedAndReported)
{
    if (!QFile::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP();
    QStringList status;
    StatusSink::SetWriter([&](const QString& t) { status << t; });
    comm.setAutoProcess(1);
    comm.setCaptureMode(1);
    ASSERT_TRUE(comm.setCaptureFilename(QStringLiteral("/dev/full")));
    hostSends("data");
    ASSERT_TRUE(WaitUntil([&] { return comm.CaptureFilename().isEmpty(); }, 3000));
    StatusSink::SetWriter(nullptr);
    EXPECT_TRUE(comm.LastError().contains(QStringLiteral("/dev/full"))) << comm.LastError().toStdString();
    ASSERT_EQ(status.size(), 1);
    EXPECT_TRUE(status[0].startsWith(QStringLiteral("Capture File Closed"))) << status[0].toStdString();
    EXPECT_TRUE(status[0].contains(QStringLiteral("/dev/full")));
    // The screen goes on.
    hostSends("more");
    EXPECT_TRUE(WaitUntil([&] { return comm.Text().contains(QStringLiteral("datamore")); }, 3000));
}

TEST_F(TerminalOnPort, CaptureGetsTheReceivedBytes)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("CAPTURE.TXT"));
    comm.setEmulation(2);
    comm.setAutoProcess(1);
    comm.setCaptureMode(2);
    ASSERT_TRUE(comm.setCaptureFilename(name));
    hostSends("OK\r\n\x1b[1m!");
    ASSERT_TRUE(WaitUntil([&] { return comm.Text().contains(QLatin1Char('!')); }, 3000));
    comm.setDisp(QStringLiteral("not captured"));
    EXPECT_TRUE(comm.setCaptureFilename(QString()));
    hostSends("after");
    ASSERT_TRUE(WaitUntil([&] { return comm.Text().contains(QStringLiteral("after")); }, 3000));
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("OK^M^J\r\n^[[1m!"));
}

}  // namespace

namespace {

TEST_F(TerminalOnPort, CopyAndPasteKeysSendNothing)
{
    comm.setEmulation(2);
    comm.setAutoProcess(1);
    comm.setDisp(QStringLiteral("text"));
    type(Qt::Key_Insert, {}, Qt::ShiftModifier);
    type(Qt::Key_Insert, {}, Qt::ControlModifier);
    type(Qt::Key_Delete, {}, Qt::ShiftModifier);
    type(Qt::Key_PageUp);
    comm.setSelLength(2);
    type(Qt::Key_Delete);
    comm.setSelLength(0);
    type(Qt::Key_Delete);
    EXPECT_EQ(hostReads("\x7f", 1000), QByteArray("\x7f"));
}

}  // namespace

// The transfer side of the serial control, end to end: the control on one
// end of two joined pseudo-terminals (the xfer tool's relay), lrzsz on the
// other; the steps of event 100, the "Preparing File" answers, automatic
// Zmodem, cancel and a lost carrier.
#include "TestFiles.h"
#include "transfer/ControlPeers.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QRandomGenerator>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

namespace {

using TestFiles::randomBytes;
using TestFiles::writeFile;
using TestFiles::readFile;

// lrzsz on the far end, talking on its standard input and output.
struct XferControlTest : ControlPeers::ControlTest {
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("sz").isEmpty())
            GTEST_SKIP() << "lrzsz is not installed";
        ControlTest::SetUp();
    }
    void startPeer(const QString& program, const QStringList& args, const QString& dir)
    {
        startStdioPeer(program, args, dir);
    }
    bool waitPeer(int ms = 10000) { return ControlTest::waitPeer(ms); }
};

}  // namespace

// A Zmodem download named by the program at "Preparing File", as the main
// window does: the steps arrive in order, the date and size of the incoming
// file are there at step 2, and a handler that yields meanwhile loses nothing.
TEST_F(XferControlTest, ZmodemDownloadReportsEveryStep)
{
    const QByteArray a = randomBytes(200000, 1), b = randomBytes(3000, 2);
    writeFile(src.filePath("NMBR.ZIP"), a);
    writeFile(src.filePath("b c.txt"), b);
    const QDateTime when(QDate(2019, 3, 4), QTime(5, 6, 7));
    {
        QFile f(src.filePath("NMBR.ZIP"));
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.setFileTime(when, QFileDevice::FileModificationTime);
    }
    openLine();
    QStringList names;
    QList<qint64> sizes;
    QDateTime seenDate;
    onPrepare = [&] {
        names << comm.XferFileName();
        sizes << comm.XferFileSize();
        if (comm.XferFileName() == "NMBR.ZIP")
            seenDate = comm.XferFileDateTime();
        comm.setXferFileName(dst.filePath(comm.XferFileName()));
        DoEvents::Wait(100);   // the handler yields; data keeps coming
    };
    ASSERT_TRUE(comm.setXferProtocol(CommControl::Zmodem));
    comm.setXferStatusDialog(1);
    EXPECT_EQ(comm.XferStatus(), 0);
    ASSERT_TRUE(comm.setDownload(QString())) << comm.LastError().toStdString();
    EXPECT_NE(comm.XferStatus(), 0);
    startPeer("sz", {"-q", "NMBR.ZIP", "b c.txt"}, src.path());
    ASSERT_TRUE(waitEnd());
    EXPECT_EQ(comm.XferStatus(), 0);
    EXPECT_EQ(names, (QStringList{"NMBR.ZIP", "b c.txt"}));
    EXPECT_EQ(sizes, (QList<qint64>{200000, 3000}));
    EXPECT_EQ(seenDate, when);
    EXPECT_TRUE(readFile(dst.filePath("NMBR.ZIP")) == a);
    EXPECT_TRUE(readFile(dst.filePath("b c.txt")) == b);
    EXPECT_EQ(steps.first(), 1);
    for (short s : {1, 2, 3, 4, 7})
        EXPECT_TRUE(steps.contains(s)) << s;
    EXPECT_LT(steps.indexOf(2), steps.indexOf(3));
    EXPECT_LT(steps.indexOf(3), steps.indexOf(4));
    EXPECT_TRUE(waitPeer());
    EXPECT_EQ(peer.exitCode(), 0);
}

// The three answers at step 2: 10 resumes the existing file, 5 skips it and
// leaves it alone, 6 cancels the transfer (-1) and leaves it alone too.
TEST_F(XferControlTest, PreparingFileAnswers)
{
    const QByteArray a = randomBytes(120000, 3), b = randomBytes(50000, 4);
    writeFile(src.filePath("A.ZIP"), a);
    writeFile(src.filePath("B.ZIP"), b);
    writeFile(dst.filePath("A.ZIP"), a.left(40000));
    writeFile(dst.filePath("B.ZIP"), "old B");
    openLine();
    onPrepare = [&] {
        const QString path = dst.filePath(comm.XferFileName());
        comm.setXferFileName(path);
        if (comm.XferFileName().endsWith("A.ZIP"))
            comm.setXferStatus(10);
        else
            comm.setXferStatus(5);
    };
    ASSERT_TRUE(comm.setXferProtocol(CommControl::Zmodem));
    ASSERT_TRUE(comm.setDownload(QString()));
    startPeer("sz", {"-q", "A.ZIP", "B.ZIP"}, src.path());
    ASSERT_TRUE(waitEnd());
    EXPECT_EQ(comm.XferStatus(), 0);
    EXPECT_TRUE(readFile(dst.filePath("A.ZIP")) == a);
    EXPECT_EQ(readFile(dst.filePath("B.ZIP")), "old B");
    EXPECT_TRUE(steps.contains(5));
    ASSERT_TRUE(waitPeer());

    // Cancel: the transfer ends unsuccessful, the file stays as it was.
    steps.clear();
    onPrepare = [&] {
        comm.setXferFileName(dst.filePath(comm.XferFileName()));
        comm.setXferStatus(6);
    };
    ASSERT_TRUE(comm.setDownload(QString()));
    startPeer("sz", {"-q", "B.ZIP"}, src.path());
    ASSERT_TRUE(waitEnd());
    EXPECT_EQ(comm.XferStatus(), -1);
    EXPECT_TRUE(steps.contains(6));
    EXPECT_EQ(readFile(dst.filePath("B.ZIP")), "old B");
    EXPECT_TRUE(waitPeer());
    EXPECT_NE(peer.exitCode(), 0);
}

// An Xmodem receive takes the program's name; a cancel at step 2 (the
// file-exists policy "cancel") sends the cancel and ends with -1.
TEST_F(XferControlTest, XmodemDownloadTakesTheGivenName)
{
    const QByteArray a = randomBytes(5000, 5);
    writeFile(src.filePath("x.bin"), a);
    openLine();
    QString seen;
    onPrepare = [&] { seen = comm.XferFileName(); };
    ASSERT_TRUE(comm.setXferProtocol(CommControl::Xmodem1K));
    EXPECT_FALSE(comm.setDownload(QString()));
    EXPECT_EQ(comm.XferStatus(), -1);   // refused: a waiting script sees the end
    EXPECT_EQ(steps, QList<short>{-1});
    steps.clear();
    ASSERT_TRUE(comm.setDownload(dst.filePath("IN.BIN")));
    startPeer("sx", {"-q", "-k", "x.bin"}, src.path());
    ASSERT_TRUE(waitEnd());
    EXPECT_EQ(seen, dst.filePath("IN.BIN"));
    EXPECT_EQ(comm.XferStatus(), 0);
    EXPECT_EQ(readFile(dst.filePath("IN.BIN")).left(5000), a);
    ASSERT_TRUE(waitPeer());

    steps.clear();
    onPrepare = [&] { comm.setXferStatus(6); };
    ASSERT_TRUE(comm.setDownload(dst.filePath("IN.BIN")));
    ASSERT_TRUE(waitEnd(5000));
    EXPECT_EQ(comm.XferStatus(), -1);
    EXPECT_EQ(steps, (QList<short>{2, 6, -1}));
    EXPECT_EQ(readFile(dst.filePath("IN.BIN")).left(5000), a);
}

// Names assigned to Upload one after another go as one batch.
TEST_F(XferControlTest, UploadsOneAfterAnotherMakeOneBatch)
{
    const QByteArray a = randomBytes(70000, 6), b = randomBytes(10, 7);
    writeFile(src.filePath("one.bin"), a);
    writeFile(src.filePath("two words.bin"), b);
    openLine();
    QStringList sending;
    onStep = [&](short s) {
        if (s == 2)
            sending << QFileInfo(comm.XferFileName()).fileName();
    };
    ASSERT_TRUE(comm.setXferProtocol(CommControl::Zmodem));
    EXPECT_FALSE(comm.setUpload(src.filePath("missing.bin")));
    EXPECT_EQ(comm.XferStatus(), -1);
    steps.clear();
    ASSERT_TRUE(comm.setUpload(src.filePath("one.bin")));
    ASSERT_TRUE(comm.setUpload(src.filePath("two words.bin")));
    startPeer("rz", {"-q"}, dst.path());
    ASSERT_TRUE(waitEnd());
    EXPECT_EQ(comm.XferStatus(), 0);
    EXPECT_EQ(sending, (QStringList{"one.bin", "two words.bin"}));
    EXPECT_TRUE(readFile(dst.filePath("one.bin")) == a);
    EXPECT_TRUE(readFile(dst.filePath("two words.bin")) == b);
}

// A file of a batch that cannot be read when its turn comes (removed after
// it was chosen) is passed over, the others still go, and the transfer ends
// unsuccessful, the window saying which file did not go.
TEST_F(XferControlTest, BatchWithAFileGoneMissingEndsUnsuccessful)
{
    struct Case {
        short protocol;
        const char* receiver;
    };
    for (const Case c : {Case{CommControl::Zmodem, "rz"}, Case{CommControl::YmodemBatch, "rb"}}) {
        SCOPED_TRACE(c.receiver);
        const QByteArray a = randomBytes(30000, 8), b = randomBytes(700, 9);
        writeFile(src.filePath("one.bin"), a);
        writeFile(src.filePath("gone.bin"), "soon removed");
        writeFile(src.filePath("three.bin"), b);
        QDir(dst.path()).removeRecursively();
        QDir().mkpath(dst.path());
        openLine();
        comm.setXferStatusDialog(1);
        onStep = [&](short s) {
            if (s == 2 && comm.XferFileName().endsWith("one.bin"))
                QFile::remove(src.filePath("gone.bin"));
        };
        steps.clear();
        ASSERT_TRUE(comm.setXferProtocol(c.protocol));
        ASSERT_TRUE(comm.setUploadList({src.filePath("one.bin"), src.filePath("gone.bin"), src.filePath("three.bin")}));
        QLabel* status = comm.window()->findChild<QLabel*>(QStringLiteral("LblStatus"));
        ASSERT_TRUE(status);
        startPeer(c.receiver, {"-q"}, dst.path());
        ASSERT_TRUE(waitEnd(60000));
        ASSERT_TRUE(waitPeer(20000));
        EXPECT_TRUE(readFile(dst.filePath("one.bin")) == a);
        EXPECT_TRUE(readFile(dst.filePath("three.bin")) == b);
        EXPECT_FALSE(QFileInfo::exists(dst.filePath("gone.bin")));
        EXPECT_EQ(comm.XferStatus(), -1);
        const QString shown = status->text();
        EXPECT_TRUE(shown.startsWith("Transfer Unsuccessful") && shown.contains("gone.bin")) << shown.toStdString();
        onStep = nullptr;
        comm.setPortOpen(false);
        relay.kill();
        relay.waitForFinished(5000);
    }
}

// Automatic Zmodem: a Zmodem start in the received data raises event 8
// while no transfer runs; the handler starts the receive as the main window
// does, and the sender's files arrive.
TEST_F(XferControlTest, AutomaticZmodemStart)
{
    const QByteArray a = randomBytes(30000, 8);
    writeFile(src.filePath("auto.zip"), a);
    openLine();
    comm.setAutoProcess(0);
    QObject::connect(&comm, &CommControl::OnComm, [&] {
        if (comm.CommEvent() == CommControl::comEvZmodemStart) {
            comm.setXferProtocol(CommControl::Zmodem);
            comm.setXferStatusDialog(1);
            comm.setDownload(QString());
        }
    });
    onPrepare = [&] { comm.setXferFileName(dst.filePath(comm.XferFileName())); };
    comm.setAutoZmodem(true);
    startPeer("sz", {"-q", "auto.zip"}, src.path());
    ASSERT_TRUE(waitEnd());
    EXPECT_EQ(events.count(CommControl::comEvZmodemStart), 1);
    EXPECT_EQ(comm.XferStatus(), 0);
    EXPECT_TRUE(readFile(dst.filePath("auto.zip")) == a);
}

// Without the option the same start raises nothing.
TEST_F(XferControlTest, NoAutomaticZmodemWhenOff)
{
    writeFile(src.filePath("auto.zip"), "x");
    openLine();
    startPeer("sz", {"-q", "auto.zip"}, src.path());
    WaitUntil([&] { return comm.InBufferCount() > 10; }, 3000);
    EXPECT_FALSE(events.contains(CommControl::comEvZmodemStart));
    peer.kill();
}

// The program's cancel and a lost carrier end a running transfer with -1;
// the part received so far stays in the file.
TEST_F(XferControlTest, CancelAndLostCarrier)
{
    const QByteArray a = randomBytes(400000, 9);
    writeFile(src.filePath("big.bin"), a);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "cancel" : "lost carrier");
        steps.clear();
        QFile::remove(dst.filePath("big.bin"));
        openLine({"--cps", "40000"});
        onPrepare = [&] { comm.setXferFileName(dst.filePath(comm.XferFileName())); };
        bool done = false;
        onStep = [&](short s) {
            if (s == 4 && !done) {
                done = true;
                if (round == 0)
                    comm.CancelTransfer();
                else
                    CommControlTestSeam::carrierChanged(comm, false);
            }
        };
        ASSERT_TRUE(comm.setXferProtocol(CommControl::Zmodem));
        ASSERT_TRUE(comm.setDownload(QString()));
        startPeer("sz", {"-q", "big.bin"}, src.path());
        ASSERT_TRUE(waitEnd());
        EXPECT_EQ(comm.XferStatus(), -1);
        EXPECT_TRUE(steps.contains(round == 0 ? 6 : 8));
        EXPECT_EQ(steps.last(), -1);
        EXPECT_FALSE(comm.XferActive());
        if (round == 0) {
            EXPECT_TRUE(waitPeer(15000));   // sz got the abort sequence
            EXPECT_NE(peer.exitCode(), 0);
        }
        onStep = nullptr;
        comm.setPortOpen(false);
        TearDown();
    }
}

// A device that goes away during a transfer (a USB adapter pulled; here
// the far end of the pseudo-terminal closes, whose lines say nothing of a
// carrier) ends the transfer at once as a lost line, instead of leaving it
// waiting on a closed port until the protocol gives up.
TEST_F(XferControlTest, DeviceGoneEndsTheTransfer)
{
    writeFile(src.filePath("big.bin"), randomBytes(400000, 11));
    openLine({"--cps", "20000"});
    onPrepare = [&] { comm.setXferFileName(dst.filePath(comm.XferFileName())); };
    bool pulled = false;
    onStep = [&](short s) {
        if (s == 4 && !pulled) {
            pulled = true;
            relay.kill();
        }
    };
    ASSERT_TRUE(comm.setXferProtocol(CommControl::Zmodem));
    ASSERT_TRUE(comm.setDownload(QString()));
    startPeer("sz", {"-q", "big.bin"}, src.path());
    ASSERT_TRUE(WaitUntil([&] { return pulled; }, 15000));
    ASSERT_TRUE(WaitUntil([&] { return !comm.PortOpen(); }, 10000));
    // The protocol's own time-outs would take far longer than this.
    ASSERT_TRUE(waitEnd(8000)) << "the transfer still waits on a device that is gone";
    EXPECT_EQ(comm.XferStatus(), -1);
    EXPECT_TRUE(steps.contains(8));
    EXPECT_EQ(steps.last(), -1);
    EXPECT_TRUE(comm.LastError().contains("no longer available")) << comm.LastError().toStdString();
    onStep = nullptr;
}

// Esc in the transfer window and its close box cancel the transfer as the
// window's Cancel button does; the window is not just put away.
TEST_F(XferControlTest, EscAndCloseBoxOfTheWindowCancel)
{
    const QByteArray a = randomBytes(400000, 12);
    writeFile(src.filePath("big.bin"), a);
    for (const bool esc : {true, false}) {
        SCOPED_TRACE(esc ? "Esc" : "close box");
        steps.clear();
        QFile::remove(dst.filePath("big.bin"));
        openLine({"--cps", "40000"});
        comm.setXferStatusDialog(1);
        onPrepare = [&] { comm.setXferFileName(dst.filePath(comm.XferFileName())); };
        ASSERT_TRUE(comm.setXferProtocol(CommControl::Zmodem));
        ASSERT_TRUE(comm.setDownload(QString()));
        auto* window = comm.window()->findChild<QDialog*>(QStringLiteral("XferStatusWindow"));
        ASSERT_TRUE(window && window->isVisible());
        startPeer("sz", {"-q", "big.bin"}, src.path());
        ASSERT_TRUE(WaitUntil([&] { return steps.contains(4); }, 20000));
        if (esc)
            QTest::keyClick(window, Qt::Key_Escape);
        else
            window->close();
        ASSERT_TRUE(waitEnd(10000));
        EXPECT_EQ(comm.XferStatus(), -1);
        EXPECT_TRUE(steps.contains(6));
        EXPECT_LT(QFileInfo(dst.filePath("big.bin")).size(), a.size());
        EXPECT_TRUE(waitPeer(15000));
        EXPECT_NE(peer.exitCode(), 0);
        onPrepare = nullptr;
        comm.setPortOpen(false);
        TearDown();
    }
}

// A long file name is shown shortened, with the whole name as the tip: the
// window stays within the screen, its Cancel button on it.
TEST_F(XferControlTest, TheWindowFitsALongFileName)
{
    const QString name = QString(240, QLatin1Char('L')) + ".txt";
    writeFile(src.filePath(name), randomBytes(2000, 13));
    openLine();
    comm.setXferStatusDialog(1);
    onPrepare = [&] { comm.setXferFileName(dst.filePath(comm.XferFileName())); };
    ASSERT_TRUE(comm.setXferProtocol(CommControl::Zmodem));
    ASSERT_TRUE(comm.setDownload(QString()));
    auto* window = comm.window()->findChild<QDialog*>(QStringLiteral("XferStatusWindow"));
    ASSERT_TRUE(window);
    auto* file = window->findChild<QLabel*>(QStringLiteral("LblFile"));
    QSize biggest;
    QString tip;
    onStep = [&](short s) {
        if (s == 4 && window->isVisible()) {
            biggest = biggest.expandedTo(window->size());
            tip = file->toolTip();
        }
    };
    startPeer("sz", {"-q", name}, src.path());
    ASSERT_TRUE(waitEnd());
    EXPECT_EQ(comm.XferStatus(), 0);
    EXPECT_TRUE(QFileInfo::exists(dst.filePath(name)));
    ASSERT_TRUE(biggest.isValid());
    EXPECT_LE(biggest.width(), window->screen()->availableGeometry().width());
    EXPECT_EQ(tip.toStdString(), dst.filePath(name).toStdString());
}

// A control that goes away during a transfer ends it without reporting
// anything more (and without touching freed memory).
TEST_F(XferControlTest, DestroyedDuringATransfer)
{
    writeFile(src.filePath("big.bin"), randomBytes(300000, 10));
    openLine({"--cps", "40000"});
    comm.setPortOpen(false);
    auto other = std::make_unique<CommControl>();
    QList<short> eventsAfter;
    bool gone = false;
    CommControl* raw = other.get();
    QObject::connect(other.get(), &CommControl::OnComm, [&] {
        if (gone)
            eventsAfter << raw->CommEvent();
    });
    other->setDevicePath(ourEnd);
    ASSERT_TRUE(other->setPortOpen(true)) << other->LastError().toStdString();
    other->setXferProtocol(CommControl::Zmodem);
    other->setXferStatusDialog(1);
    ASSERT_TRUE(other->setDownload(dst.path() + "/"));
    startPeer("sz", {"-q", "big.bin"}, src.path());
    ASSERT_TRUE(WaitUntil([&] { return other->XferStatus() == 4; }, 10000));
    gone = true;
    other.reset();
    EXPECT_FALSE(eventsAfter.contains(CommControl::comEvXferStatus));
}

// On a paced line the port wakes the reader for frames, not for every few
// bytes, while the data flows (more than the 64 bytes a read of the
// terminal hands out at a time); once the transfer is over it hands the
// terminal single bytes again.
// The transfer window's count moves while the data flows, about once a
// second, and shows the whole file at the end.
TEST_F(XferControlTest, TheWindowCountsAboutOnceASecond)
{
    const QByteArray a = randomBytes(40000, 12);
    writeFile(src.filePath("counted.bin"), a);
    openLine({"--cps", "11520"});
    onPrepare = [&] { comm.setXferFileName(dst.filePath(comm.XferFileName())); };
    ASSERT_TRUE(comm.setXferProtocol(CommControl::Zmodem));
    comm.setXferStatusDialog(1);
    ASSERT_TRUE(comm.setDownload(QString()));
    QLabel* bytes = comm.window()->findChild<QLabel*>(QStringLiteral("LblBytes"));
    ASSERT_NE(bytes, nullptr);
    QStringList shown;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (shown.isEmpty() || shown.last() != bytes->text())
            shown << bytes->text();
    });
    look.start(5);
    QElapsedTimer t;
    t.start();
    startPeer("sz", {"-q", "counted.bin"}, src.path());
    ASSERT_TRUE(waitEnd());
    const double seconds = t.elapsed() / 1000.0;
    look.stop();
    EXPECT_EQ(comm.XferStatus(), 0);
    EXPECT_EQ(bytes->text(), QStringLiteral("40000 of 40000"));
    QStringList counts;   // the counts shown while the data flowed
    for (const QString& text : shown)
        if (text.contains(QStringLiteral(" of ")) && text != QStringLiteral("0 of 40000") && text != bytes->text())
            counts << text;
    EXPECT_GE(counts.size(), 2) << shown.join(QLatin1Char('|')).toStdString();
    EXPECT_LE(counts.size(), seconds + 1) << shown.join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(waitPeer());
}

// The window's rate is what came over the line, file by file: a resumed
// file's part that was there already does not count, and the second file of
// a batch is timed from its own start.
TEST_F(XferControlTest, TheWindowsRateIsWhatCameOverTheLine)
{
    constexpr int cps = 11520;
    const QByteArray a = randomBytes(20000, 13), b = randomBytes(60000, 14);
    writeFile(src.filePath("first.bin"), a);
    writeFile(src.filePath("second.bin"), b);
    writeFile(dst.filePath("second.bin"), b.left(40000));
    openLine({"--cps", QString::number(cps)});
    onPrepare = [&] {
        comm.setXferFileName(dst.filePath(comm.XferFileName()));
        if (comm.XferFileName().endsWith(QStringLiteral("second.bin")))
            comm.setXferStatus(10);   // resume
    };
    ASSERT_TRUE(comm.setXferProtocol(CommControl::Zmodem));
    comm.setXferStatusDialog(1);
    ASSERT_TRUE(comm.setDownload(QString()));
    QLabel* rate = comm.window()->findChild<QLabel*>(QStringLiteral("LblRate"));
    ASSERT_NE(rate, nullptr);
    QStringList rates;   // as the window shows each file done
    onStep = [&](short s) {
        if (s == 7)
            rates << rate->text();
    };
    startPeer("sz", {"-q", "first.bin", "second.bin"}, src.path());
    ASSERT_TRUE(waitEnd());
    EXPECT_EQ(comm.XferStatus(), 0);
    EXPECT_TRUE(readFile(dst.filePath("second.bin")) == b);
    ASSERT_EQ(rates.size(), 2) << rates.join(QLatin1Char('|')).toStdString();
    for (const QString& text : rates) {
        bool ok = false;
        const int shown = text.toInt(&ok);
        EXPECT_TRUE(ok) << text.toStdString();
        EXPECT_LE(shown, cps * 11 / 10) << text.toStdString();
        EXPECT_GE(shown, cps / 2) << text.toStdString();
    }
    ASSERT_TRUE(waitPeer());
}

// Damaged frames while the receiver waits for the sender bring no new step;
// the window's error count moves all the same.
TEST_F(XferControlTest, TheWindowCountsErrorsWhileWaiting)
{
    openLine();
    ASSERT_TRUE(comm.setXferProtocol(CommControl::Zmodem));
    comm.setXferStatusDialog(1);
    ASSERT_TRUE(comm.setDownload(QString()));
    QLabel* errors = comm.window()->findChild<QLabel*>(QStringLiteral("LblErrors"));
    ASSERT_NE(errors, nullptr);
    EXPECT_EQ(errors->text(), QStringLiteral("0"));
    QFile far(peerEnd);
    ASSERT_TRUE(far.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    far.write("**\x18" "B0100000000ffff\r\n");   // a header whose check sum is wrong
    EXPECT_TRUE(WaitUntil([&] { return errors->text() == QStringLiteral("1"); }, 10000)) << errors->text().toStdString();
    EXPECT_EQ(comm.XferStatus(), 1);
    comm.CancelTransfer();
    EXPECT_TRUE(waitEnd());
}

TEST_F(XferControlTest, PacedDownloadWakesForFramesThenForEveryByteAgain)
{
    const QByteArray a = randomBytes(60000, 11);
    writeFile(src.filePath("paced.bin"), a);
    openLine({"--cps", "11520"});
    // The terminal settings are the device's, whoever looks.
    const int fd = ::open(ourEnd.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    auto vmin = [&] {
        termios t{};
        return ::tcgetattr(fd, &t) == 0 ? int(t.c_cc[VMIN]) : -1;
    };
    const int before = vmin();
    EXPECT_LE(before, 1);
    onPrepare = [&] { comm.setXferFileName(dst.filePath(comm.XferFileName())); };
    ASSERT_TRUE(comm.setXferProtocol(CommControl::Zmodem));
    ASSERT_TRUE(comm.setDownload(QString()));
    startPeer("sz", {"-q", "paced.bin"}, src.path());
    EXPECT_TRUE(WaitUntil([&] { return vmin() > 64; }, 20000));
    ASSERT_TRUE(waitEnd());
    EXPECT_EQ(comm.XferStatus(), 0);
    EXPECT_TRUE(readFile(dst.filePath("paced.bin")) == a);
    EXPECT_EQ(vmin(), before);
    ::close(fd);
    ASSERT_TRUE(waitPeer());
    comm.setAutoProcess(0);
    comm.setInBufferCount(0);
    QFile far(peerEnd);
    ASSERT_TRUE(far.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    far.write("x");
    EXPECT_TRUE(WaitUntil([&] { return comm.InBufferCount() == 1; }, 5000));
}

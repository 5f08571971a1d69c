// The transfer dialog end to end: files chosen in the dialog travel through
// the serial control's own protocols to lrzsz on the far end of two joined
// pseudo-terminals (the xfer tool's relay), and back.
#include "COMMDESK1Vars.h"
#include "MWXfer.h"
#include "RodezOdaz.h"
#include "SimModem.h"
#include "TestEnv.h"
#include "TestFiles.h"
#include "comm/CommControl.h"
#include "xfer/XferTestKit.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

using namespace RodezOdaz;

namespace {

using TestFiles::writeFile;
using TestFiles::readFile;

QByteArray pattern(int n, char seed)
{
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        b[i] = static_cast<char>((i * 7 + seed) & 0xFF);
    return b;
}

class XferDialogEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable("rz").isEmpty())
            GTEST_SKIP() << "lrzsz is not installed";
        relay.start(BinDir() + "/xfer", {"relay"});
        ASSERT_TRUE(relay.waitForStarted(5000) && relay.waitForReadyRead(5000));
        const QList<QByteArray> ends = relay.readLine().trimmed().split(' ');
        ASSERT_EQ(ends.size(), 2);
        peerEnd = QString::fromLocal8Bit(ends[1]);
        comm.setDevicePath(QString::fromLocal8Bit(ends[0]));
        ASSERT_TRUE(comm.setSettings("115200,N,8,1"));
        ASSERT_TRUE(comm.setPortOpen(true)) << comm.LastError().toStdString();
        w = MWXfer::Instance();
    }
    void TearDown() override
    {
        if (comm.PortOpen())
            comm.setPortOpen(false);
        for (QProcess* p : {&peer, &relay})
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(2000);
            }
        ActiveComm = nullptr;
    }
    void startPeer(const QString& program, const QStringList& args, const QString& dir)
    {
        peer.setWorkingDirectory(dir);
        peer.setStandardInputFile(peerEnd);
        peer.setStandardOutputFile(peerEnd);
        peer.start(program, args);
        ASSERT_TRUE(peer.waitForStarted(5000));
    }
    bool waitPeer(int ms = 20000)
    {
        return WaitUntil([&] { return peer.state() == QProcess::NotRunning && !comm.XferActive(); }, ms);
    }

    TempHome home;
    BoxAnswers boxes;
    FileAnswers files;
    QProcess relay, peer;
    QString peerEnd;
    CommControl comm;
    QTemporaryDir src, dst;
    MWXfer* w = nullptr;
};

}  // namespace

// Two files chosen at once, one of them with blanks in a folder with
// blanks, go out as one Zmodem batch.
TEST_F(XferDialogEndToEnd, SendSeveralBrowsedFilesWithZmodem)
{
    const QString folder = src.path() + "/Out Box";
    QDir().mkpath(folder);
    const QByteArray a = pattern(40000, 1), b = pattern(900, 2);
    writeFile(folder + "/first report.zip", a);
    writeFile(folder + "/SECOND.ZIP", b);
    COMMDESK1::UploadDir = home.path("data/");
    files.answer({folder + "/first report.zip", folder + "/SECOND.ZIP"});
    startPeer("rz", {"-q"}, dst.path());
    WhileModal(w, [&] { MWXfer::Upload(&comm); }, [&] {
        Child<QComboBox>(w, "CmbProtocol")->setCurrentIndex(5);
        Click(w, "CmdBrowse");
        Click(w, "CmdOkCancel_0");
    });
    EXPECT_TRUE(boxes.asked().isEmpty()) << boxes.lastPrompt().toStdString();
    ASSERT_TRUE(waitPeer());
    EXPECT_EQ(peer.exitCode(), 0);
    EXPECT_TRUE(readFile(dst.filePath("first report.zip")) == a);
    EXPECT_TRUE(readFile(dst.filePath("SECOND.ZIP")) == b);
}

// A name typed in the dialog is looked up in the folder it shows.
TEST_F(XferDialogEndToEnd, SendATypedNameWithYmodem)
{
    const QByteArray a = pattern(5000, 3);
    writeFile(home.path("data/my file.bin"), a);
    COMMDESK1::UploadDir = home.path("data/");
    WhileModal(w, [&] { MWXfer::Upload(&comm); }, [&] {
        Child<QComboBox>(w, "CmbProtocol")->setCurrentIndex(3);
        Child<QLineEdit>(w, "TxtFilename")->setText("my file.bin");
        Click(w, "CmdOkCancel_0");
    });
    EXPECT_TRUE(boxes.asked().isEmpty()) << boxes.lastPrompt().toStdString();
    // The receiver starts once the sender waits for it, as a user starts
    // the upload after the far end's rb: a "C" that came before would go to
    // the screen, and rb asks again only after 10 seconds.
    ASSERT_TRUE(comm.XferActive());
    startPeer("rb", {"-q"}, dst.path());
    ASSERT_TRUE(waitPeer(60000));
    EXPECT_TRUE(readFile(dst.filePath("my file.bin")) == a);
}

// Receive with Zmodem: the dialog asks for no name; the sender's file
// arrives where the program names it at "Preparing File" (as the main
// window does with the download folder).
TEST_F(XferDialogEndToEnd, ReceiveWithZmodem)
{
    const QByteArray a = pattern(30000, 4);
    writeFile(src.filePath("NMBR.ZIP"), a);
    COMMDESK1::DownloadDir = dst.path() + "/";
    QObject::connect(&comm, &CommControl::OnComm, [&] {
        if (comm.CommEvent() == CommControl::comEvXferStatus && comm.XferStatus() == 2)
            comm.setXferFileName(COMMDESK1::DownloadDir + QFileInfo(comm.XferFileName()).fileName());
    });
    WhileModal(w, [&] { MWXfer::Download(&comm); }, [&] {
        Child<QComboBox>(w, "CmbProtocol")->setCurrentIndex(5);
        EXPECT_FALSE(Child<QLineEdit>(w, "TxtFilename")->isEnabled());
        Click(w, "CmdOkCancel_0");
    });
    EXPECT_TRUE(boxes.asked().isEmpty()) << boxes.lastPrompt().toStdString();
    EXPECT_TRUE(comm.XferActive());
    startPeer("sz", {"-q", "NMBR.ZIP"}, src.path());
    ASSERT_TRUE(waitPeer());
    EXPECT_TRUE(readFile(dst.filePath("NMBR.ZIP")) == a);
}

// Receive with Xmodem: a name typed or browsed without a folder lands in the
// folder the dialog shows, the download folder or the one browsed to, not
// in the program's current folder.
TEST_F(XferDialogEndToEnd, XmodemReceiveLandsInTheFolderShown)
{
    struct Case {
        const char* name;
        bool browse;
    };
    int seed = 10;
    for (const Case c : {Case{"typed in.bin", false}, Case{"browsed.bin", true}}) {
        SCOPED_TRACE(c.name);
        const QByteArray a = pattern(3000, static_cast<char>(++seed));
        writeFile(src.filePath("x.bin"), a);
        COMMDESK1::DownloadDir = dst.path() + "/";
        const QString other = dst.path() + "/other folder";
        QDir().mkpath(other);
        const QString expected = (c.browse ? other : dst.path()) + "/" + c.name;
        if (c.browse)
            files.answer({expected});
        WhileModal(w, [&] { MWXfer::Download(&comm); }, [&] {
            Child<QComboBox>(w, "CmbProtocol")->setCurrentIndex(1);
            if (c.browse)
                Click(w, "CmdBrowse");
            else
                Child<QLineEdit>(w, "TxtFilename")->setText(c.name);
            Click(w, "CmdOkCancel_0");
        });
        EXPECT_TRUE(boxes.asked().isEmpty()) << boxes.lastPrompt().toStdString();
        ASSERT_TRUE(comm.XferActive());
        startPeer("sx", {"-q", "x.bin"}, src.path());
        ASSERT_TRUE(waitPeer());
        EXPECT_EQ(comm.XferStatus(), 0);
        EXPECT_TRUE(readFile(expected).startsWith(a)) << expected.toStdString();
        EXPECT_FALSE(QFileInfo::exists(QDir::current().filePath(c.name)));
        QFile::remove(QDir::current().filePath(c.name));
    }
}

// A receive the control refuses (the port is closed) shows its error.
TEST_F(XferDialogEndToEnd, RefusedReceiveShowsTheControlsError)
{
    comm.setPortOpen(false);
    WhileModal(w, [&] { MWXfer::Download(&comm); }, [&] {
        Child<QComboBox>(w, "CmbProtocol")->setCurrentIndex(5);
        Click(w, "CmdOkCancel_0");
    });
    ASSERT_EQ(boxes.asked().size(), 1);
    EXPECT_FALSE(boxes.lastPrompt().isEmpty());
    EXPECT_EQ(boxes.asked().last().style, MsgBox::Critical);
    EXPECT_FALSE(comm.XferActive());
}

// With XON/XOFF handshaking on the port, an Xmodem or Ymodem receive still
// brings every byte: their blocks carry XON and XOFF as data (Zmodem
// protects them itself).
TEST_F(XferDialogEndToEnd, ReceiveUnderXonXoffHandshaking)
{
    struct Case { int protocol; const char* sender; };
    const Case cases[] = {{1, "sx"}, {3, "sb"}, {5, "sz"}};
    const QByteArray a = pattern(30720, 4);   // whole Xmodem blocks
    ASSERT_TRUE(a.contains('\x11') && a.contains('\x13'));
    writeFile(src.filePath("NMBR.ZIP"), a);
    COMMDESK1::DownloadDir = dst.path() + "/";
    QObject::connect(&comm, &CommControl::OnComm, [&] {
        if (comm.CommEvent() == CommControl::comEvXferStatus && comm.XferStatus() == 2)
            comm.setXferFileName(COMMDESK1::DownloadDir + QFileInfo(comm.XferFileName()).fileName());
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sender);
        QFile::remove(dst.filePath("NMBR.ZIP"));
        ASSERT_TRUE(comm.setHandshaking(1));
        WhileModal(w, [&] { MWXfer::Download(&comm); }, [&] {
            Child<QComboBox>(w, "CmbProtocol")->setCurrentIndex(c.protocol);
            if (c.protocol <= 2)
                Child<QLineEdit>(w, "TxtFilename")->setText(dst.filePath("NMBR.ZIP"));
            Click(w, "CmdOkCancel_0");
        });
        ASSERT_TRUE(comm.XferActive());
        startPeer(c.sender, {"-q", "NMBR.ZIP"}, src.path());
        ASSERT_TRUE(waitPeer(30000));
        EXPECT_EQ(peer.exitCode(), 0);
        EXPECT_EQ(comm.XferStatus(), 0);
        EXPECT_TRUE(readFile(dst.filePath("NMBR.ZIP")) == a);
        // The port is back on XON/XOFF after the transfer.
        termios t{};
        const int fd = ::open(comm.DevicePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::tcgetattr(fd, &t), 0);
        ::close(fd);
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF), tcflag_t(IXON | IXOFF));
    }
}

// The plain-text send: over a pseudo-terminal pair opened through the serial
// control (what arrives at the far end, the result codes, cancel and a
// stalled line), and into a call of the simulated modem (carrier check).
#include "COMMDESK1Vars.h"
#include "MWXfer.h"
#include "RodezOdaz.h"
#include "SimModem.h"
#include "TestEnv.h"
#include "comm/CommControl.h"
#include "xfer/XferTestKit.h"

#include <QElapsedTimer>
#include <iostream>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

using namespace RodezOdaz;
using Steps = QList<QPair<QString, QString>>;

namespace {

// The far end of the line: the master side of a pseudo-terminal, whose
// slave side the control opens. Collects what the control sends.
class FarEnd {
public:
    FarEnd()
    {
        int slave = -1;
        if (::openpty(&m_master, &slave, nullptr, nullptr, nullptr) != 0)
            return;
        m_device = QString::fromLocal8Bit(::ttyname(slave));
        ::close(slave);
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        m_notifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { drain(); });
    }
    ~FarEnd()
    {
        m_notifier.reset();
        if (m_master >= 0)
            ::close(m_master);
    }
    QString device() const { return m_device; }
    void setReading(bool on) { m_notifier->setEnabled(on); }
    void drain()
    {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(m_master, buf, sizeof buf)) > 0) {
            received.append(buf, n);
            if (onData)
                onData();
        }
    }
    void write(const QByteArray& b) { (void)::write(m_master, b.constData(), b.size()); }
    QByteArray received;
    std::function<void()> onData;

private:
    int m_master = -1;
    QString m_device;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

// True once the control's output is held: a CR sent now is still waiting
// a moment later. (A CR alone is an empty line to the far end.)
bool OutputHeld(CommControl& comm)
{
    return WaitUntil([&] {
        comm.setOutput("\r");
        WaitUntil([] { return false; }, 100);
        return comm.OutBufferCount() > 0;
    }, 5000);
}

class AsciiSendTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(far.device().isEmpty());
        comm.setDevicePath(far.device());
        ASSERT_TRUE(comm.setSettings("9600,N,8,1"));
        ASSERT_TRUE(comm.setPortOpen(true)) << comm.LastError().toStdString();
        RecordedSteps.clear();
        CancelRequested = 0;
        BusyCode = 0;
    }
    void TearDown() override
    {
        Recording = False16;
        RecordedSteps.clear();
        CancelRequested = 0;
        comm.setPortOpen(false);
        ActiveComm = nullptr;
    }
    QString file(const QByteArray& bytes)
    {
        const QString name = dir.path() + "/send " + QString::number(++count) + ".txt";
        QFile f(name);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return name;
    }
    // What reached the far end once the line is quiet.
    QByteArray arrived()
    {
        WaitUntil([] { return false; }, 100);
        far.drain();
        return far.received;
    }

    FarEnd far;
    CommControl comm;
    QTemporaryDir dir;
    StatusLog status;
    int count = 0;
};

}  // namespace

TEST_F(AsciiSendTest, SendsEachLineWithCrLf)
{
    struct Case { QByteArray file; QByteArray sent; };
    const Case cases[] = {
        {"", ""},                                            // empty file: nothing
        {"one", "one\r\n"},                                  // no final line end
        {"one\ntwo\n", "one\r\ntwo\r\n"},
        {"one\r\ntwo\r\n\r\n", "one\r\ntwo\r\n"},            // a last empty line is not sent
        {"one\n\n\nfour\n", "one\r\n\r\n\r\nfour\r\n"},       // empty lines inside are sent
        {"a\rb\r\n", "a\r\nb\r\n"},                          // a lone CR ends a line too
        {"\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        far.received.clear();
        MWXfer::AsciiSend(&comm, file(c.file));
        EXPECT_EQ(LastResult, FileSentOK);
        EXPECT_EQ(arrived(), c.sent);
    }
}

TEST_F(AsciiSendTest, RecordsAndRestoresTheControl)
{
    comm.setRThreshold(1);
    Recording = True16;
    const QString name = file("x\n");
    MWXfer::AsciiSend(&comm, name);
    EXPECT_EQ(LastResult, FileSentOK);
    EXPECT_EQ(RecordedSteps, (Steps{{"PROTOCOL", "ASCII"}, {"UPLOAD", name}}));
    EXPECT_EQ(comm.RThreshold(), 1);
    EXPECT_EQ(BusyCode, 0);
}

TEST_F(AsciiSendTest, MissingFileGives101AndSendsNothing)
{
    MWXfer::AsciiSend(&comm, dir.path() + "/no such file.txt");
    EXPECT_EQ(LastResult, FileNotFound);
    EXPECT_EQ(arrived(), "");
}

TEST_F(AsciiSendTest, ReadErrorGives107)
{
    // Reading this file fails at once (input/output error).
    if (!QFile::exists("/proc/self/mem"))
        GTEST_SKIP();
    MWXfer::AsciiSend(&comm, "/proc/self/mem");
    EXPECT_EQ(LastResult, -107);
    EXPECT_EQ(BusyCode, 0);
}

TEST_F(AsciiSendTest, ClosedPortAndNoControl)
{
    comm.setPortOpen(false);
    MWXfer::AsciiSend(&comm, file("x\n"));
    EXPECT_EQ(LastResult, PortNotOpen);
    MWXfer::AsciiSend(nullptr, file("x\n"));
    EXPECT_EQ(LastResult, ControlNotAccessible);
}

TEST_F(AsciiSendTest, CarrierCheckWithoutCarrierSendsNothing)
{
    // A pseudo-terminal has no carrier line.
    if (comm.CDHolding())
        GTEST_SKIP();
    MWXfer::AsciiSend(&comm, file("x\n"), true);
    EXPECT_EQ(LastResult, CarrierLost);
    EXPECT_EQ(arrived(), "");
}

TEST_F(AsciiSendTest, EscAbortsBetweenLines)
{
    QByteArray text;
    for (int i = 0; i < 200; ++i)
        text += "line " + QByteArray::number(i) + "\n";
    far.onData = [] { CancelRequested = -1; };
    MWXfer::AsciiSend(&comm, file(text));
    far.onData = nullptr;
    EXPECT_EQ(LastResult, CanceledByUser);
    EXPECT_EQ(CancelRequested, 0);
    EXPECT_EQ(status.texts.last(), "Ascii Send Aborted");
    EXPECT_LT(arrived().size(), text.size());
}

// A cancel request left from before (an Esc typed while nothing waited, a
// cancelled script run) does not stop a send that starts afterwards.
TEST_F(AsciiSendTest, AnOldCancelRequestIsCleared)
{
    CancelRequested = -1;
    MWXfer::AsciiSend(&comm, file("one\ntwo\n"));
    EXPECT_EQ(LastResult, FileSentOK);
    EXPECT_EQ(arrived(), "one\r\ntwo\r\n");
    EXPECT_EQ(CancelRequested, 0);
}

// The far end stops the line with XOFF: the send waits for the output to
// drain, and Esc still ends it.
TEST_F(AsciiSendTest, StalledLineEndsWithEsc)
{
    ASSERT_TRUE(comm.setHandshaking(1));
    far.setReading(false);
    far.write("\x13");
    ASSERT_TRUE(OutputHeld(comm));
    QByteArray text(200, 'x');
    text += "\n";
    text = text.repeated(20);
    QElapsedTimer t;
    t.start();
    QTimer::singleShot(300, [] { CancelRequested = -1; });
    MWXfer::AsciiSend(&comm, file(text));
    EXPECT_EQ(LastResult, CanceledByUser);
    EXPECT_LT(t.elapsed(), 3000);
    comm.setOutBufferCount(0);
    far.write("\x11");
}

TEST_F(AsciiSendTest, UploadShowsTheResultOnTheStatusLine)
{
    BoxAnswers boxes;
    FileAnswers files;
    const QString name = file("hello\n");
    MWXfer* w = MWXfer::Instance();
    struct Case { QString typed; QString last; };
    const Case cases[] = {
        {name, "File Transferred Successfully"},
        {QFileInfo(name).fileName(), "File Transferred Successfully"},  // relative to the dialog's folder
        {"\"" + QFileInfo(name).fileName() + "\"", "File Transferred Successfully"},
        {"missing.txt", "File Not Found"},
        {"/proc/self/mem", "Error Reading /proc/self/mem"},  // a read error (-107)
    };
    for (const Case& c : cases) {
        status.texts.clear();
        COMMDESK1::UploadDir = dir.path() + "/";
        WhileModal(w, [&] { MWXfer::Upload(&comm); }, [&] {
            Child<QComboBox>(w, "CmbProtocol")->setCurrentIndex(8);
            Child<QLineEdit>(w, "TxtFilename")->setText(c.typed);
            Click(w, "CmdOkCancel_0");
        });
        EXPECT_EQ(status.texts, (QStringList{"Sending ASCII File", c.last})) << c.typed.toStdString();
    }
}

// ---- into a call of the simulated modem ----

namespace {
class AsciiSendCallTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SimModem::lineShimLoaded()) << "tests need LD_PRELOAD of libstormeye_tiocmshim.so";
        const QJsonObject number{{"connect", "CONNECT 2400"}, {"service", true}};
        const QJsonObject service{{"banner", "\\r\\nREADY\\r\\n"}, {"protocol", "none"}, {"echo", false},
                                  {"request_prompt", "\\r\\nFile: "}, {"after_transfer", "prompt"}};
        const QJsonObject cfg{{"numbers", QJsonObject{{"5551234", number}}}, {"service", service}};
        ASSERT_TRUE(sim.start(QString::fromUtf8(QJsonDocument(cfg).toJson(QJsonDocument::Compact))));
        comm.setDevicePath(sim.device());
        ASSERT_TRUE(comm.setPortOpen(true)) << comm.LastError().toStdString();
        ASSERT_TRUE(comm.setOutput("ATDT5551234\r"));
        ASSERT_TRUE(sim.waitReport("CONNECT"));
        ASSERT_TRUE(WaitUntil([&] { return comm.CDHolding(); }, 3000));
        ASSERT_TRUE(sim.waitReport("LOGIN ok"));
        CancelRequested = 0;
    }
    void TearDown() override
    {
        CancelRequested = 0;
        comm.setOutBufferCount(0);
        comm.setPortOpen(false);
        ActiveComm = nullptr;
    }
    QString file(const QByteArray& bytes)
    {
        const QString name = dir.path() + "/lines.txt";
        QFile f(name);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return name;
    }
    SimModem sim;
    CommControl comm;
    QTemporaryDir dir;
    StatusLog status;
};
}  // namespace

TEST_F(AsciiSendCallTest, LinesReachTheServiceWithTheCarrierCheck)
{
    MWXfer::AsciiSend(&comm, file("NMBR.ZIP\r\nNMBR1.ZIP\r\n\r\n"), true);
    EXPECT_EQ(LastResult, FileSentOK);
    EXPECT_TRUE(sim.waitReport("REQUEST NMBR.ZIP"));
    EXPECT_TRUE(sim.waitReport("REQUEST NMBR1.ZIP"));
    if (HasFailure())
        std::cerr << sim.reports().join("\n").toStdString() << std::endl;
}

// The far end stops the line with XOFF and then hangs up: the send, waiting
// for its output to drain, sees the carrier go.
TEST_F(AsciiSendCallTest, CarrierLostWhileTheLineIsStalled)
{
    ASSERT_TRUE(comm.setHandshaking(1));
    sim.command("send \\x13");
    ASSERT_TRUE(OutputHeld(comm));

    QTimer::singleShot(300, [&] { sim.command("hangup"); });
    QElapsedTimer t;
    t.start();
    MWXfer::AsciiSend(&comm, file(QByteArray("x\r\n").repeated(100)), true);
    EXPECT_EQ(LastResult, CarrierLost);
    EXPECT_LT(t.elapsed(), 4000);
    EXPECT_EQ(BusyCode, 0);
}

// Esc during a call while the far end holds the line with XOFF.
TEST_F(AsciiSendCallTest, EscEndsAStalledSend)
{
    ASSERT_TRUE(comm.setHandshaking(1));
    sim.command("send \\x13");
    ASSERT_TRUE(OutputHeld(comm));
    QTimer::singleShot(300, [] { CancelRequested = -1; });
    MWXfer::AsciiSend(&comm, file(QByteArray("NMBR.ZIP\r\n").repeated(50)), true);
    EXPECT_EQ(LastResult, CanceledByUser);
    EXPECT_EQ(CancelRequested, 0);
    EXPECT_EQ(status.texts.last(), "Ascii Send Aborted");
    EXPECT_TRUE(comm.CDHolding());  // the call goes on
}

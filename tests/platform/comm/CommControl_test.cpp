// The port side of the serial control against the simulated modem.
#include "comm/CommControl.h"
#include "SimModem.h"
#include "TestEnv.h"

#include <QFile>
#include <QList>
#include <QProcess>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <atomic>
#include <optional>
#include <thread>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A control on the simulator's device, with every event code it raises kept.
struct CommPortTest : ::testing::Test {
    SimModem sim;
    CommControl comm;
    QList<short> events;

    void SetUp() override
    {
        ASSERT_TRUE(SimModem::lineShimLoaded()) << "tests need LD_PRELOAD of libstormeye_tiocmshim.so";
        QObject::connect(&comm, &CommControl::OnComm, [this] { events << comm.CommEvent(); });
    }
    void startAndOpen(const QString& config = QString())
    {
        ASSERT_TRUE(sim.start(config));
        comm.setDevicePath(sim.device());
        ASSERT_TRUE(comm.setPortOpen(true)) << comm.LastError().toStdString();
    }
    // Reads what arrives until the text is there (AutoProcess 0, RThreshold 0).
    QString readUntil(const QString& text, int ms = 5000)
    {
        QString got;
        WaitUntil([&] {
            if (comm.InBufferCount() > 0)
                got += comm.Input();
            return got.contains(text);
        }, ms);
        return got;
    }
    void connectCall()
    {
        ASSERT_TRUE(comm.setOutput(QStringLiteral("ATDT5551234\r")));
        ASSERT_TRUE(readUntil(QStringLiteral("CONNECT 2400")).contains(QStringLiteral("CONNECT 2400")));
        ASSERT_TRUE(WaitUntil([&] { return comm.CDHolding(); }, 3000));
    }
};

TEST_F(CommPortTest, OpensAndClosesTheDevice)
{
    EXPECT_EQ(comm.Settings(), QStringLiteral("9600,N,8,1"));
    EXPECT_EQ(comm.CommPort(), 1);
    EXPECT_EQ(comm.DevicePath(), QStringLiteral("/dev/ttyS0"));
    EXPECT_FALSE(comm.PortOpen());
    startAndOpen();
    EXPECT_TRUE(comm.PortOpen());
    EXPECT_TRUE(comm.ModemLinesReadable());
    EXPECT_TRUE(sim.waitReport(QStringLiteral("DTR 1")));  // DTREnable is on by default
    EXPECT_TRUE(comm.DSRHolding());
    EXPECT_TRUE(comm.CTSHolding());
    EXPECT_FALSE(comm.CDHolding());
    EXPECT_TRUE(comm.setPortOpen(false));
    EXPECT_FALSE(comm.PortOpen());
    EXPECT_TRUE(sim.waitReport(QStringLiteral("DTR 0")));  // closing drops DTR
    EXPECT_TRUE(comm.setPortOpen(true));
    EXPECT_TRUE(comm.PortOpen());
}

TEST_F(CommPortTest, CommPortMapsThroughTheComEnvironment)
{
    ASSERT_TRUE(sim.start());
    qputenv("STORMEYE_COM7", sim.device().toLocal8Bit());
    EXPECT_TRUE(comm.setCommPort(7));
    EXPECT_EQ(comm.DevicePath(), sim.device());
    EXPECT_TRUE(comm.setPortOpen(true)) << comm.LastError().toStdString();
    EXPECT_FALSE(comm.setCommPort(3)) << "the port number cannot change while open";
    EXPECT_EQ(comm.CommPort(), 7);
    comm.setPortOpen(false);
    qunsetenv("STORMEYE_COM7");
    EXPECT_FALSE(comm.setCommPort(0));
    EXPECT_FALSE(comm.setCommPort(17));
    EXPECT_EQ(comm.CommPort(), 7);
}

TEST_F(CommPortTest, OpenErrorsNameTheDeviceAndTheReason)
{
    comm.setDevicePath(QStringLiteral("/dev/does-not-exist-stormeye"));
    EXPECT_FALSE(comm.setPortOpen(true));
    EXPECT_FALSE(comm.PortOpen());
    EXPECT_TRUE(comm.LastError().contains(QStringLiteral("/dev/does-not-exist-stormeye")));
    EXPECT_TRUE(comm.LastError().contains(QStringLiteral("does not exist")));

    if (::geteuid() != 0) {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/ttyX");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        f.setPermissions(QFileDevice::Permissions());
        comm.setDevicePath(path);
        EXPECT_FALSE(comm.setPortOpen(true));
        EXPECT_TRUE(comm.LastError().contains(QStringLiteral("no permission"))) << comm.LastError().toStdString();
    }
}

TEST_F(CommPortTest, APortInUseGivesAClearError)
{
    startAndOpen();
    CommControl other;
    other.setDevicePath(sim.device());
    EXPECT_FALSE(other.setPortOpen(true));
    EXPECT_TRUE(other.LastError().contains(sim.device())) << other.LastError().toStdString();
    EXPECT_TRUE(other.LastError().contains(QStringLiteral("in use by another program"))) << other.LastError().toStdString();
    comm.setPortOpen(false);
    EXPECT_TRUE(other.setPortOpen(true)) << other.LastError().toStdString();
}

TEST_F(CommPortTest, SettingsAreAppliedToTheDevice)
{
    startAndOpen();
    ASSERT_TRUE(comm.setSettings(QStringLiteral("19200,n,8,2"))) << comm.LastError().toStdString();
    EXPECT_EQ(comm.Settings(), QStringLiteral("19200,N,8,2"));
    const int fd = ::open(sim.device().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios t{};
    ASSERT_EQ(::tcgetattr(fd, &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B19200));
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    ASSERT_TRUE(comm.setSettings(QStringLiteral("2400,N,8,1")));
    ASSERT_EQ(::tcgetattr(fd, &t), 0);
    EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B2400));
    EXPECT_FALSE(t.c_cflag & CSTOPB);
    // A pseudo-terminal keeps 8 data bits without parity: the device refuses
    // the setting, the control says so and keeps the old settings.
    EXPECT_FALSE(comm.setSettings(QStringLiteral("2400,E,7,1")));
    EXPECT_TRUE(comm.LastError().contains(QStringLiteral("cannot take the parity"))) << comm.LastError().toStdString();
    EXPECT_TRUE(comm.LastError().contains(sim.device()));
    EXPECT_EQ(comm.Settings(), QStringLiteral("2400,N,8,1"));
    ::close(fd);
}

TEST_F(CommPortTest, HandshakingIsAppliedToTheDevice)
{
    startAndOpen();
    const int fd = ::open(sim.device().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios t{};
    struct Case { short mode; bool rtscts; bool xon; };
    for (const Case& c : {Case{2, true, false}, Case{1, false, true}, Case{3, true, true}, Case{0, false, false}}) {
        ASSERT_TRUE(comm.setHandshaking(c.mode)) << c.mode << ": " << comm.LastError().toStdString();
        ASSERT_EQ(::tcgetattr(fd, &t), 0);
        EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.rtscts) << c.mode;
        EXPECT_EQ((t.c_iflag & IXON) != 0, c.xon) << c.mode;
        // Only XON restarts stopped output, not any received character.
        EXPECT_EQ(t.c_iflag & IXANY, 0u) << c.mode;
    }
    ::close(fd);
}

TEST_F(CommPortTest, InvalidSettingsAreRefusedNamingTheField)
{
    struct Case { const char* settings; const char* field; };
    const Case cases[] = {
        {"abc,N,8,1", "baud"}, {"0,N,8,1", "baud"}, {"2400,X,8,1", "parity"}, {"2400,N,9,1", "data bits"},
        {"2400,N,4,1", "data bits"}, {"2400,N,8,3", "stop bits"}, {"2400,N,8,1.5", "stop bits"},
        {"2400,N,8", "expected"}, {"", "expected"},
    };
    for (bool open : {false, true}) {
        if (open)
            startAndOpen();
        ASSERT_TRUE(comm.setSettings(QStringLiteral("1200,N,8,1")));
        for (const Case& c : cases) {
            EXPECT_FALSE(comm.setSettings(QString::fromLatin1(c.settings))) << c.settings;
            EXPECT_TRUE(comm.LastError().contains(QLatin1String(c.field))) << c.settings << ": " << comm.LastError().toStdString();
            EXPECT_EQ(comm.Settings(), QStringLiteral("1200,N,8,1"));
        }
    }
    EXPECT_TRUE(comm.setSettings(QStringLiteral("300,N,5,1.5")));
    EXPECT_FALSE(comm.setHandshaking(4));
    EXPECT_TRUE(comm.setHandshaking(3));
    EXPECT_EQ(comm.Handshaking(), 3);
}

TEST_F(CommPortTest, OutputAndInputWithTheBufferCounts)
{
    startAndOpen();
    EXPECT_EQ(comm.InBufferCount(), 0);
    ASSERT_TRUE(comm.setOutput(QStringLiteral("ATZ\r")));
    ASSERT_TRUE(WaitUntil([&] { return comm.InBufferCount() >= 10; }, 5000));
    EXPECT_EQ(comm.OutBufferCount(), 0);
    comm.setInputLen(3);
    EXPECT_EQ(comm.Input(), QStringLiteral("ATZ"));
    comm.setInputLen(0);
    EXPECT_EQ(comm.Input(), QStringLiteral("\r\r\nOK\r\n"));
    EXPECT_EQ(comm.InBufferCount(), 0);

    ASSERT_TRUE(comm.setOutput(QStringLiteral("AT\r")));
    ASSERT_TRUE(WaitUntil([&] { return comm.InBufferCount() >= 9; }, 5000));
    comm.setInBufferCount(0);
    EXPECT_EQ(comm.InBufferCount(), 0);
    EXPECT_EQ(comm.Input(), QString());

    comm.setPortOpen(false);
    EXPECT_FALSE(comm.setOutput(QStringLiteral("AT\r")));
    EXPECT_EQ(comm.OutBufferCount(), 0);
}

TEST_F(CommPortTest, ReceivedDataRaisesEventTwoOnlyWithRThreshold)
{
    startAndOpen();
    comm.setRThreshold(0);
    ASSERT_TRUE(comm.setOutput(QStringLiteral("ATZ\r")));
    ASSERT_TRUE(WaitUntil([&] { return comm.InBufferCount() >= 10; }, 5000));
    EXPECT_FALSE(events.contains(CommControl::comEvReceive));

    // Switching RThreshold on with data waiting reports it at once.
    comm.setRThreshold(1);
    ASSERT_TRUE(WaitUntil([&] { return events.contains(CommControl::comEvReceive); }, 2000));
    comm.setInBufferCount(0);
    events.clear();
    QString got;
    QObject::connect(&comm, &CommControl::OnComm, [&] {
        if (comm.CommEvent() == CommControl::comEvReceive)
            got += comm.Input();
    });
    ASSERT_TRUE(comm.setOutput(QStringLiteral("AT\r")));
    ASSERT_TRUE(WaitUntil([&] { return got.contains(QStringLiteral("OK\r\n")); }, 5000));
    for (short e : events)
        EXPECT_EQ(e, CommControl::comEvReceive);
}

TEST_F(CommPortTest, WithAutoProcessTheControlShowsReceivedData)
{
    startAndOpen();
    comm.setRThreshold(1);
    comm.setAutoProcess(3);
    ASSERT_TRUE(comm.setOutput(QStringLiteral("ATI\r")));
    ASSERT_TRUE(WaitUntil([&] { return comm.Text().contains(QStringLiteral("STORMEYE simulated modem")); }, 5000));
    EXPECT_EQ(comm.InBufferCount(), 0);
    EXPECT_FALSE(events.contains(CommControl::comEvReceive));

    // Data that waited while the program read it itself goes to the screen
    // once AutoProcess is switched back on.
    comm.setAutoProcess(0);
    comm.setRThreshold(0);
    ASSERT_TRUE(comm.setOutput(QStringLiteral("ATS0?\r")));
    ASSERT_TRUE(WaitUntil([&] { return comm.InBufferCount() >= 15; }, 5000));
    EXPECT_FALSE(comm.Text().contains(QStringLiteral("000")));
    comm.setAutoProcess(3);
    EXPECT_TRUE(WaitUntil([&] { return comm.Text().contains(QStringLiteral("000")); }, 2000));
    EXPECT_EQ(comm.InBufferCount(), 0);
}

TEST_F(CommPortTest, CarrierUpAndDownRaisesEventFive)
{
    startAndOpen();
    connectCall();
    ASSERT_TRUE(WaitUntil([&] { return events.contains(CommControl::comEvCD); }, 2000));
    events.clear();
    sim.command(QStringLiteral("hangup"));
    ASSERT_TRUE(WaitUntil([&] { return !comm.CDHolding(); }, 3000));
    ASSERT_TRUE(WaitUntil([&] { return events.contains(CommControl::comEvCD); }, 2000));
    EXPECT_EQ(events.count(CommControl::comEvCD), 1);
}

// A carrier tells of a call only once it has been low since the open: a
// modem set to hold it on (AT&C0) never drops it.
TEST_F(CommPortTest, ACarrierHeldSinceTheOpenIsNotSeenLow)
{
    ASSERT_TRUE(sim.start());
    comm.setDevicePath(sim.device());
    sim.command(QStringLiteral("carrier on"));
    ASSERT_TRUE(sim.sync());  // the carrier is up before the port opens
    EXPECT_FALSE(comm.CarrierSeenLow());  // closed
    ASSERT_TRUE(comm.setPortOpen(true)) << comm.LastError().toStdString();
    ASSERT_TRUE(WaitUntil([&] { return comm.CDHolding(); }, 3000));
    EXPECT_FALSE(comm.CarrierSeenLow());
    sim.command(QStringLiteral("carrier off"));
    ASSERT_TRUE(WaitUntil([&] { return !comm.CDHolding(); }, 3000));
    EXPECT_TRUE(comm.CarrierSeenLow());
    sim.command(QStringLiteral("carrier on"));
    ASSERT_TRUE(WaitUntil([&] { return comm.CDHolding(); }, 3000));
    EXPECT_TRUE(comm.CarrierSeenLow());  // a carrier that rose: a call
    // Opened afresh, it starts again from what it finds.
    ASSERT_TRUE(comm.setPortOpen(false));
    EXPECT_FALSE(comm.CarrierSeenLow());
    ASSERT_TRUE(comm.setPortOpen(true));
    EXPECT_FALSE(comm.CarrierSeenLow());
    // A modem without call at the open has its carrier low.
    sim.command(QStringLiteral("carrier off"));
    ASSERT_TRUE(WaitUntil([&] { return !comm.CDHolding(); }, 3000));
    ASSERT_TRUE(comm.setPortOpen(false));
    ASSERT_TRUE(comm.setPortOpen(true));
    EXPECT_TRUE(comm.CarrierSeenLow());
}

TEST_F(CommPortTest, RingRaisesEventSixAndCtsDsrRaiseThreeAndFour)
{
    startAndOpen();
    sim.command(QStringLiteral("ring 1"));
    ASSERT_TRUE(WaitUntil([&] { return events.contains(CommControl::comEvRing); }, 3000));
    EXPECT_TRUE(readUntil(QStringLiteral("RING")).contains(QStringLiteral("RING")));

    sim.command(QStringLiteral("cts off"));
    ASSERT_TRUE(WaitUntil([&] { return events.contains(CommControl::comEvCTS); }, 2000));
    EXPECT_FALSE(comm.CTSHolding());
    sim.command(QStringLiteral("dsr off"));
    ASSERT_TRUE(WaitUntil([&] { return events.contains(CommControl::comEvDSR); }, 2000));
    EXPECT_FALSE(comm.DSRHolding());
    EXPECT_EQ(events.count(CommControl::comEvRing), 1);
}

// The modem-line library's counter of line readings, and its switch for a
// device that cannot wait for its lines (found in the preloaded library).
unsigned long lineReads()
{
    auto* reads = static_cast<unsigned long*>(dlsym(RTLD_DEFAULT, "stormeye_tiocmshim_reads"));
    return reads ? __atomic_load_n(reads, __ATOMIC_RELAXED) : 0;
}

struct NoLineWaits {
    int* flag = static_cast<int*>(dlsym(RTLD_DEFAULT, "stormeye_tiocmshim_nowait"));
    NoLineWaits() { if (flag) __atomic_store_n(flag, 1, __ATOMIC_RELAXED); }
    ~NoLineWaits() { if (flag) __atomic_store_n(flag, 0, __ATOMIC_RELAXED); }
};

// An open port on an idle line does not poll its modem lines: the control
// waits for them to change, reads them about once a second besides, and a
// change still comes through at once. (The time watched is a measurement
// of idleness, not a wait for something to happen.)
TEST_F(CommPortTest, AnIdlePortWaitsForItsLinesInsteadOfPolling)
{
    ASSERT_TRUE(dlsym(RTLD_DEFAULT, "stormeye_tiocmshim_reads"));
    startAndOpen();
    const unsigned long before = lineReads();
    QElapsedTimer t;
    t.start();
    WaitUntil([] { return false; }, 2000);
    const unsigned long reads = lineReads() - before;
    EXPECT_LE(reads, static_cast<unsigned long>(t.elapsed() / 1000 + 2)) << "in " << t.elapsed() << " ms";
    sim.command(QStringLiteral("cts off"));
    ASSERT_TRUE(WaitUntil([&] { return events.contains(CommControl::comEvCTS); }, 2000));
    sim.command(QStringLiteral("ring 1"));
    ASSERT_TRUE(WaitUntil([&] { return events.contains(CommControl::comEvRing); }, 3000));
    EXPECT_EQ(events.count(CommControl::comEvRing), 1);
}

// A device that cannot wait for its lines has them polled, and raises the
// same events.
TEST_F(CommPortTest, LinesOfADeviceThatCannotWaitForThemArePolled)
{
    NoLineWaits noWaits;
    ASSERT_TRUE(noWaits.flag);
    startAndOpen();
    sim.command(QStringLiteral("ring 1"));
    ASSERT_TRUE(WaitUntil([&] { return events.contains(CommControl::comEvRing); }, 3000));
    sim.command(QStringLiteral("dsr off"));
    ASSERT_TRUE(WaitUntil([&] { return events.contains(CommControl::comEvDSR); }, 2000));
    EXPECT_FALSE(comm.DSRHolding());
    EXPECT_EQ(events.count(CommControl::comEvRing), 1);
}

// A ring pulse too short for any look at the lines is taken from the
// driver's count of ring-line changes, once; so with the thread waiting for
// the lines and with the poll.
TEST_F(CommPortTest, AShortRingPulseIsTakenFromTheDriversCount)
{
    for (const bool poll : {false, true}) {
        SCOPED_TRACE(poll ? "polled" : "waiting");
        std::optional<NoLineWaits> noWaits;
        if (poll)
            noWaits.emplace();
        startAndOpen();
        events.clear();
        sim.command(QStringLiteral("ri on\nri off"));
        ASSERT_TRUE(WaitUntil([&] { return events.contains(CommControl::comEvRing); }, 3000));
        // Both edges of the pulse are counted: still one ring.
        sim.command(QStringLiteral("cts off"));
        ASSERT_TRUE(WaitUntil([&] { return events.contains(CommControl::comEvCTS); }, 3000));
        EXPECT_EQ(events.count(CommControl::comEvRing), 1);
        comm.setPortOpen(false);
        sim.stop();
    }
}

TEST_F(CommPortTest, LineErrorsRaiseTheirEvents)
{
    startAndOpen();
    struct Case { const char* kind; short code; };
    const Case cases[] = {
        {"break", CommControl::comEventBreak}, {"frame", CommControl::comEventFrame},
        {"overrun", CommControl::comEventOverrun}, {"bufoverrun", CommControl::comEventRxOver}, {"parity", 1009},
    };
    for (const Case& c : cases) {
        events.clear();
        sim.command(QStringLiteral("error ") + QLatin1String(c.kind));
        EXPECT_TRUE(WaitUntil([&] { return events.contains(c.code); }, 2000)) << c.kind;
        EXPECT_EQ(events.size(), 1) << c.kind;
    }
}

// While data keeps arriving the counters are read with it: an error the
// driver counted among the data is raised once, while the data still flows.
TEST_F(CommPortTest, ALineErrorAmidSteadyDataIsRaisedWhileTheDataFlows)
{
    startAndOpen();
    events.clear();
    int sent = 0;
    bool errorSent = false;
    QTimer feed;
    QObject::connect(&feed, &QTimer::timeout, [&] {
        sim.command(QStringLiteral("send data"));
        if (++sent == 20) {
            sim.command(QStringLiteral("error frame"));
            errorSent = true;
        }
    });
    feed.start(10);
    QString got;
    const bool raised = WaitUntil([&] {
        if (comm.InBufferCount() > 0)
            got += comm.Input();
        return events.contains(CommControl::comEventFrame);
    }, 5000);
    const int sentWhenRaised = sent;
    feed.stop();
    ASSERT_TRUE(raised);
    EXPECT_TRUE(errorSent);
    EXPECT_LT(sentWhenRaised, 120) << "raised only after the data stopped";
    EXPECT_EQ(events.count(CommControl::comEventFrame), 1);
    EXPECT_TRUE(got.startsWith(QStringLiteral("datadata")));
}

TEST_F(CommPortTest, DroppingDtrEndsTheCall)
{
    startAndOpen();
    connectCall();
    comm.setDTREnable(false);
    EXPECT_TRUE(sim.waitReport(QStringLiteral("HANGUP dtr")));
    EXPECT_TRUE(WaitUntil([&] { return !comm.CDHolding(); }, 3000));
    comm.setDTREnable(true);
    EXPECT_TRUE(sim.waitReport(QStringLiteral("DTR 1")));
}

TEST_F(CommPortTest, ClosingThePortDuringACallHangsUp)
{
    startAndOpen();
    connectCall();
    comm.setPortOpen(false);
    EXPECT_TRUE(sim.waitReport(QStringLiteral("HANGUP dtr")));
}

TEST_F(CommPortTest, APseudoTerminalWithoutLinesReportsNoneAndRaisesNoLineEvents)
{
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    char name[64] = {};
    ASSERT_EQ(::ttyname_r(slave, name, sizeof name), 0);
    comm.setDevicePath(QString::fromLatin1(name));
    ASSERT_TRUE(comm.setPortOpen(true)) << comm.LastError().toStdString();
    EXPECT_FALSE(comm.ModemLinesReadable());
    EXPECT_FALSE(comm.CDHolding());
    EXPECT_FALSE(comm.CTSHolding());
    EXPECT_FALSE(comm.DSRHolding());
    comm.setRThreshold(1);
    ASSERT_EQ(::write(master, "hello", 5), 5);
    ASSERT_TRUE(WaitUntil([&] { return events.contains(CommControl::comEvReceive); }, 3000));
    for (short e : events)
        EXPECT_EQ(e, CommControl::comEvReceive);
    comm.setPortOpen(false);
    ::close(slave);
    ::close(master);
}

// The modem-line library keeps a device's line-state file open between
// calls, and still follows a file made anew for the device (a simulator
// started again on a reused pseudo-terminal) and a change of the folder.
TEST(ModemLineLibrary, FollowsAStateFileMadeAnewAndAnotherFolder)
{
    ASSERT_TRUE(SimModem::lineShimLoaded());
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    char name[64] = {};
    ASSERT_EQ(::ttyname_r(slave, name, sizeof name), 0);
    QTemporaryDir one, two;
    const QByteArray keptDir = qgetenv("STORMEYE_MODEMLINES_DIR");
    auto writeState = [&](const QTemporaryDir& dir, bool cd, bool dsr) {
        const QString path = dir.filePath(QString::fromLatin1(name).replace(QLatin1Char('/'), QLatin1Char('_')));
        QFile::remove(path);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray state("SML1");
        state += QByteArray(48, '\0');
        state[4] = 1;   // DTR
        state[6] = cd ? 1 : 0;
        state[8] = dsr ? 1 : 0;
        f.write(state);
    };
    auto lines = [&] {
        int bits = 0;
        return ::ioctl(slave, TIOCMGET, &bits) == 0 ? bits : -1;
    };
    qputenv("STORMEYE_MODEMLINES_DIR", one.path().toLocal8Bit());
    writeState(one, true, false);
    EXPECT_EQ(lines(), TIOCM_DTR | TIOCM_CAR);
    writeState(one, false, true);
    EXPECT_EQ(lines(), TIOCM_DTR | TIOCM_DSR);
    writeState(two, true, true);
    qputenv("STORMEYE_MODEMLINES_DIR", two.path().toLocal8Bit());
    EXPECT_EQ(lines(), TIOCM_DTR | TIOCM_CAR | TIOCM_DSR);
    int on = TIOCM_RTS;
    ASSERT_EQ(::ioctl(slave, TIOCMBIS, &on), 0);
    EXPECT_EQ(lines(), TIOCM_DTR | TIOCM_RTS | TIOCM_CAR | TIOCM_DSR);
    QFile::remove(two.filePath(QString::fromLatin1(name).replace(QLatin1Char('/'), QLatin1Char('_'))));
    EXPECT_EQ(lines(), -1) << "a pseudo-terminal without a state file has no lines";
    if (keptDir.isNull())
        qunsetenv("STORMEYE_MODEMLINES_DIR");
    else
        qputenv("STORMEYE_MODEMLINES_DIR", keptDir);
    ::close(slave);
    ::close(master);
}

// Output sent right before the port closes still reaches the line, and a
// line that takes nothing does not hold the close longer than the queued
// bytes need at the port's speed plus a margin.
TEST_F(CommPortTest, ClosingLetsTheQueuedOutputDrain)
{
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    char name[64] = {};
    ASSERT_EQ(::ttyname_r(slave, name, sizeof name), 0);
    comm.setDevicePath(QString::fromLatin1(name));
    ASSERT_TRUE(comm.setSettings(QStringLiteral("115200,N,8,1")));
    ASSERT_TRUE(comm.setPortOpen(true)) << comm.LastError().toStdString();

    // The far end reads all along, on its own thread.
    const QByteArray sent(512 * 1024, 'x');
    std::atomic<qint64> got{0};
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        char buf[65536];
        while (!stop && got < sent.size()) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0)
                break;
            got += n;
        }
    });
    ASSERT_TRUE(comm.setOutputBytes(sent));
    comm.setPortOpen(false);
    WaitUntil([&] { return got >= sent.size(); }, 10000);
    stop = true;
    reader.join();
    EXPECT_EQ(got, sent.size());

    // Nobody reads: the close gives up after the bound (at 115200 bit/s,
    // 512 KiB need about 45 s; at 4,000,000 about 1.3 s).
    if (!comm.setSettings(QStringLiteral("4000000,N,8,1")))
        GTEST_SKIP() << "the pseudo-terminal takes no 4,000,000 bit/s";
    ASSERT_TRUE(comm.setPortOpen(true)) << comm.LastError().toStdString();
    ASSERT_TRUE(comm.setOutputBytes(sent));
    QElapsedTimer t;
    t.start();
    comm.setPortOpen(false);
    EXPECT_FALSE(comm.PortOpen());
    EXPECT_GE(t.elapsed(), 1000);
    EXPECT_LT(t.elapsed(), 20000);
    ::close(slave);
    ::close(master);
}

// Dropping DTR ends a call: what was sent before it goes out first.
TEST_F(CommPortTest, DroppingDtrLetsTheQueuedOutputGoFirst)
{
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    char name[64] = {};
    ASSERT_EQ(::ttyname_r(slave, name, sizeof name), 0);
    comm.setDevicePath(QString::fromLatin1(name));
    ASSERT_TRUE(comm.setSettings(QStringLiteral("115200,N,8,1")));
    ASSERT_TRUE(comm.setPortOpen(true)) << comm.LastError().toStdString();
    const QByteArray sent(256 * 1024, 'y');
    std::atomic<qint64> got{0};
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        char buf[65536];
        while (!stop && got < sent.size()) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0)
                break;
            got += n;
        }
    });
    ASSERT_TRUE(comm.setOutputBytes(sent));
    comm.setDTREnable(false);
    EXPECT_EQ(comm.OutBufferCount(), 0);
    WaitUntil([&] { return got >= sent.size(); }, 10000);
    stop = true;
    reader.join();
    EXPECT_EQ(got, sent.size());
    comm.setPortOpen(false);
    ::close(slave);
    ::close(master);
}

// The far end stops the line with XOFF just as the port writes, after the
// driver had said it would take more: the write is refused for now. The
// port stays open and what was queued goes once XON comes.
TEST_F(CommPortTest, AWriteTheLineRefusesForNowWaitsForXon)
{
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    char name[64] = {};
    ASSERT_EQ(::ttyname_r(slave, name, sizeof name), 0);
    comm.setDevicePath(QString::fromLatin1(name));
    ASSERT_TRUE(comm.setHandshaking(1));
    ASSERT_TRUE(comm.setPortOpen(true)) << comm.LastError().toStdString();
    auto drain = [&] {
        QByteArray got;
        char buf[256];
        for (;;) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0)
                return got;
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0)
                return got;
            got.append(buf, n);
        }
    };

    ASSERT_EQ(::write(master, "\x13", 1), 1);
    ASSERT_TRUE(WaitUntil([&] {
        comm.setOutput(QStringLiteral("-"));
        WaitUntil([] { return false; }, 50);
        drain();
        return comm.OutBufferCount() > 0;
    }, 5000));
    ASSERT_TRUE(comm.setOutput(QStringLiteral("held")));

    // The port's write notice, as the event loop gives it when the driver
    // reported room a moment before the XOFF.
    auto* port = comm.findChild<QSerialPort*>();
    ASSERT_NE(port, nullptr);
    int notices = 0;
    for (QSocketNotifier* n : port->findChildren<QSocketNotifier*>()) {
        if (n->type() == QSocketNotifier::Write) {
            QEvent act(QEvent::SockAct);
            QCoreApplication::sendEvent(n, &act);
            ++notices;
        }
    }
    ASSERT_EQ(notices, 1);
    EXPECT_TRUE(comm.PortOpen()) << comm.LastError().toStdString();
    EXPECT_TRUE(comm.LastError().isEmpty()) << comm.LastError().toStdString();

    ASSERT_EQ(::write(master, "\x11", 1), 1);
    QByteArray got;
    EXPECT_TRUE(WaitUntil([&] {
        got += drain();
        return got.endsWith("held");
    }, 5000)) << got.toStdString();
    comm.setPortOpen(false);
    ::close(slave);
    ::close(master);
}

TEST_F(CommPortTest, TheFarEndGoingAwayClosesThePort)
{
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    char name[64] = {};
    ASSERT_EQ(::ttyname_r(slave, name, sizeof name), 0);
    ::close(slave);
    comm.setDevicePath(QString::fromLatin1(name));
    ASSERT_TRUE(comm.setPortOpen(true)) << comm.LastError().toStdString();
    ::close(master);
    EXPECT_TRUE(WaitUntil([&] { return !comm.PortOpen(); }, 3000));
    EXPECT_FALSE(comm.LastError().isEmpty());
}

}  // namespace

namespace {

// Another program holding the device: a live process named in the
// device's lock file (the UUCP form other terminal programs write).
TEST_F(CommPortTest, ADeviceLockedByAnotherProgramGivesAClearError)
{
    ASSERT_TRUE(sim.start());
    QProcess holder;
    holder.start(QStringLiteral("sleep"), {QStringLiteral("30")});
    ASSERT_TRUE(holder.waitForStarted(5000));
    QString lockName = sim.device().mid(5);  // "pts/3"
    lockName.replace(QLatin1Char('/'), QLatin1Char('_'));
    const QString lockPath = QStringLiteral("/run/lock/LCK..") + lockName;
    QFile lock(lockPath);
    if (!lock.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        GTEST_SKIP() << "cannot write " << lockPath.toStdString();
    lock.write(QStringLiteral("%1\n").arg(holder.processId(), 10).toLatin1());
    lock.close();
    comm.setDevicePath(sim.device());
    const bool opened = comm.setPortOpen(true);
    QFile::remove(lockPath);
    holder.kill();
    holder.waitForFinished(2000);
    EXPECT_FALSE(opened);
    EXPECT_TRUE(comm.LastError().contains(QStringLiteral("in use by another program"))) << comm.LastError().toStdString();
    EXPECT_TRUE(comm.LastError().contains(sim.device()));
    EXPECT_TRUE(comm.setPortOpen(true)) << comm.LastError().toStdString();
}

// Another program holding the device with flock (util-linux flock here).
TEST_F(CommPortTest, ADeviceFlockedByAnotherProgramGivesAClearError)
{
    ASSERT_TRUE(sim.start());
    QProcess holder;
    // -o: only flock itself keeps the lock, so ending it frees the device.
    holder.start(QStringLiteral("flock"), {QStringLiteral("-o"), sim.device(), QStringLiteral("-c"), QStringLiteral("echo held; exec sleep 5")});
    ASSERT_TRUE(holder.waitForStarted(5000));
    ASSERT_TRUE(WaitUntil([&] { return holder.canReadLine(); }, 5000));
    comm.setDevicePath(sim.device());
    EXPECT_FALSE(comm.setPortOpen(true));
    EXPECT_TRUE(comm.LastError().contains(QStringLiteral("in use by another program"))) << comm.LastError().toStdString();
    holder.kill();
    holder.waitForFinished(2000);
    EXPECT_TRUE(comm.setPortOpen(true)) << comm.LastError().toStdString();
}

}  // namespace

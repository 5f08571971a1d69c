// Pause, WaitForString and WaitForAny against the simulated modem.
#include "support/EngineFixture.h"
#include "TestEnv.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QProcess>
#include <QTime>
#include <QTimer>
#include <cmath>
#include <ctime>

using namespace RodezOdaz;

namespace {

class Waits : public EngineFixture {};

TEST_F(Waits, PauseOfZeroYieldsOnceAndKeepsBusyCode)
{
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    BusyCode = -61;
    Pause(0);
    EXPECT_TRUE(ran);
    EXPECT_EQ(BusyCode, -61);
}

// The real clock is the local time of day, and it follows a change of the
// zone within a second (it looks the zone's offset up once a second).
TEST_F(Waits, TheRealClockIsTheLocalTimeOfTheZoneInForce)
{
    const QByteArray oldTz = qgetenv("TZ");
    const bool hadTz = qEnvironmentVariableIsSet("TZ");
    auto offBy = [] {
        const double local = QTime::currentTime().msecsSinceStartOfDay() / 1000.0;
        const double d = std::fabs(EngineClock::Now() - local);
        return std::min(d, 86400.0 - d);
    };
    for (const char* zone : {"UTC0", "<+0530>-5:30", "<-03>3", "UTC0"}) {
        qputenv("TZ", zone);
        tzset();
        EXPECT_TRUE(WaitUntil([&] { return offBy() < 0.5; }, 3000))
            << zone << ": off by " << offBy() << " s";
    }
    if (hadTz)
        qputenv("TZ", oldTz);
    else
        qunsetenv("TZ");
    tzset();
}

TEST_F(Waits, PauseAndWaitCountAcrossMidnight)
{
    fastClock(10, 86399.5);
    const float start = EngineClock::Now();
    Pause(2);
    EXPECT_LT(EngineClock::Now(), 3600.0f) << "the clock went past midnight";
    EXPECT_GE(clockSince(start), 2.0);
    EXPECT_LT(clockSince(start), 30.0);

    startModem();
    fastClock(10, 86399.0);
    const float waitStart = EngineClock::Now();
    WaitForString(comm.get(), QStringLiteral("never"), 3, false, false);
    EXPECT_EQ(GetLastResult(), TimeoutError);
    EXPECT_GE(clockSince(waitStart), 3.0);
    EXPECT_LT(clockSince(waitStart), 30.0);
}

TEST_F(Waits, TextAlreadyPendingIsFoundWithoutReading)
{
    startModem();
    comm->setOutput(QStringLiteral("AT\r"));
    ASSERT_TRUE(WaitUntil([&] { return comm->InBufferCount() >= 9; }, 5000));
    const int waiting = comm->InBufferCount();
    PendingInput = QStringLiteral("xxOKyy");
    EXPECT_EQ(WaitForString(comm.get(), QStringLiteral("OK"), 5, false, true), QStringLiteral("xx"));
    EXPECT_EQ(GetLastResult(), WaitStringReceived);
    EXPECT_EQ(PendingInput, QStringLiteral("yy"));
    EXPECT_EQ(comm->InBufferCount(), waiting);
}

TEST_F(Waits, ALineAndTheStartOfTheNextInOneRead)
{
    startModem();
    sim.command(QStringLiteral("send LINE1\\r\\nLIN"));
    EXPECT_EQ(WaitForString(comm.get(), CRLF, 5, false, true), QStringLiteral("LINE1"));
    EXPECT_EQ(GetLastResult(), WaitStringReceived);
    EXPECT_EQ(PendingInput, QStringLiteral("LIN"));
    sim.command(QStringLiteral("send E2\\r\\nnext"));
    EXPECT_EQ(WaitForString(comm.get(), CRLF, 5, false, false), QStringLiteral("LINE2\r\n"));
    EXPECT_EQ(PendingInput, QStringLiteral("next"));
}

// On the real clock: a one-second time-out.
TEST_F(Waits, ATimeOutReturnsAllButLeavesPendingInput)
{
    startModem();
    PendingInput = QStringLiteral("zz");
    sim.command(QStringLiteral("send hello"));
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(WaitForString(comm.get(), QStringLiteral("absent"), 1, false, false), QStringLiteral("zzhello"));
    EXPECT_EQ(GetLastResult(), TimeoutError);
    EXPECT_GE(t.elapsed(), 900);
    EXPECT_LT(t.elapsed(), 3000);
    EXPECT_EQ(PendingInput, QStringLiteral("zz"));
}

TEST_F(Waits, TheCapEndsTheWaitButTextInTheLastReadIsFound)
{
    startModem();
    const QString filler(WaitTextCap - 4, QLatin1Char('x'));
    PendingInput = filler;
    sim.command(QStringLiteral("send yyyyyyyyyy"));
    QString got = WaitForString(comm.get(), QStringLiteral("FOUND"), 5, false, false);
    EXPECT_EQ(GetLastResult(), WaitCapPassed);
    EXPECT_EQ(got, filler + QStringLiteral("yyyyyyyyyy"));
    EXPECT_TRUE(PendingInput.isEmpty());

    PendingInput = filler;
    sim.command(QStringLiteral("send FOUNDzz"));
    got = WaitForString(comm.get(), QStringLiteral("FOUND"), 5, false, true);
    EXPECT_EQ(GetLastResult(), WaitStringReceived);
    EXPECT_EQ(got, filler);
    EXPECT_EQ(PendingInput, QStringLiteral("zz"));
}

TEST_F(Waits, WaitForAnyTakesTheFirstTextOfTheList)
{
    startModem();
    sim.command(QStringLiteral("send ERROR\\r\\nOK\\r\\nrest"));
    Int16 which = 7;
    const QString got = WaitForAny(comm.get(), {QStringLiteral("OK"), QStringLiteral("ERROR")}, 5, false, false, which);
    EXPECT_EQ(which, 0);
    EXPECT_EQ(got, QStringLiteral("ERROR\r\nOK"));
    EXPECT_EQ(PendingInput, QStringLiteral("\r\nrest"));
    WaitForAny(comm.get(), {QStringLiteral("absent")}, 0.2f, false, false, which);
    EXPECT_EQ(which, -1);
    EXPECT_EQ(GetLastResult(), TimeoutError);
}

TEST_F(Waits, EscEndsBothWaits)
{
    startModem();
    sim.command(QStringLiteral("send partial"));
    escAfter(300);
    EXPECT_EQ(WaitForString(comm.get(), QStringLiteral("absent"), 30, false, false), QStringLiteral("partial"));
    EXPECT_EQ(GetLastResult(), CanceledByUser);
    EXPECT_EQ(CancelRequested, 0);

    sim.command(QStringLiteral("send more"));
    escAfter(300);
    Int16 which = 0;
    EXPECT_EQ(WaitForAny(comm.get(), {QStringLiteral("absent")}, 30, false, false, which), QString());
    EXPECT_EQ(GetLastResult(), CanceledByUser);
    EXPECT_EQ(CancelRequested, 0);

    // An Esc pressed before a wait starts does not reach it.
    CancelRequested = True16;
    sim.command(QStringLiteral("send OK"));
    WaitForString(comm.get(), QStringLiteral("OK"), 5, false, false);
    EXPECT_EQ(GetLastResult(), WaitStringReceived);
}

// Once the program shuts down, a running wait ends as a cancelled one, and
// so does every wait and pause after it, although each wait clears the
// cancel request when it starts.
TEST_F(Waits, ShutDownEndsTheRunningWaitAndEveryWaitAndPauseAfterIt)
{
    startModem();
    QElapsedTimer sinceShutDown;
    QTimer::singleShot(300, [&] {
        ShuttingDown = true;
        sinceShutDown.start();
    });
    WaitForString(comm.get(), QStringLiteral("absent"), 60, false, false);
    EXPECT_EQ(GetLastResult(), CanceledByUser);
    ASSERT_TRUE(sinceShutDown.isValid());
    EXPECT_LT(sinceShutDown.elapsed(), 5000);

    QElapsedTimer t;
    t.start();
    Int16 which = 0;
    WaitForAny(comm.get(), {QStringLiteral("absent")}, 60, false, false, which);
    EXPECT_EQ(GetLastResult(), CanceledByUser);
    WaitForString(comm.get(), QStringLiteral("absent"), 60, false, false);
    EXPECT_EQ(GetLastResult(), CanceledByUser);
    Pause(60);
    EXPECT_LT(t.elapsed(), 5000);
}

// A pause sleeps until its end, however long (the event loop wakes only a
// few times), and the shut-down, which comes as an event, ends it early.
TEST_F(Waits, ShutDownEndsARunningPause)
{
    int wakes = 0;
    QObject counting;   // the count ends with the test
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, &counting,
                     [&] { ++wakes; });
    for (const float seconds : {60.0f, 1e9f}) {
        SCOPED_TRACE(seconds);
        ShuttingDown = false;
        wakes = 0;
        QElapsedTimer t;
        t.start();
        QTimer::singleShot(200, [] { ShuttingDown = true; });
        Pause(seconds);
        EXPECT_LT(t.elapsed(), 5000);
        EXPECT_GE(t.elapsed(), 150);
        EXPECT_LT(wakes, 20);
    }
}

TEST_F(Waits, CarrierCheckEndsTheWaitWithoutCarrier)
{
    startModem();
    WaitForString(comm.get(), QStringLiteral("absent"), 30, true, false);
    EXPECT_EQ(GetLastResult(), CarrierLost);
    Int16 which = 0;
    EXPECT_EQ(WaitForAny(comm.get(), {QStringLiteral("x")}, 30, true, false, which), QString());
    EXPECT_EQ(GetLastResult(), CarrierLost);
}

TEST_F(Waits, ReceiveSettingsArePutBackAndAClosedPortIsLeftAlone)
{
    startModem();
    comm->setAutoProcess(3);
    comm->setRThreshold(1);
    comm->setInputLen(5);
    short seenAuto = -1, seenRth = -1, seenLen = -1;
    QTimer::singleShot(100, [&] {
        seenAuto = comm->AutoProcess();
        seenRth = comm->RThreshold();
        seenLen = comm->InputLen();
    });
    WaitForString(comm.get(), QStringLiteral("absent"), 1, false, false);
    EXPECT_EQ(seenAuto, 0);
    EXPECT_EQ(seenRth, 0);
    EXPECT_EQ(seenLen, 0);
    EXPECT_EQ(comm->AutoProcess(), 3);
    EXPECT_EQ(comm->RThreshold(), 1);
    EXPECT_EQ(comm->InputLen(), 5);
    EXPECT_EQ(BusyCode, 0);

    comm->setPortOpen(false);
    BusyCode = 12;
    EXPECT_EQ(WaitForString(comm.get(), QStringLiteral("x"), 5, false, false), QString());
    EXPECT_EQ(GetLastResult(), PortNotOpen);
    EXPECT_EQ(comm->AutoProcess(), 3);
    EXPECT_EQ(comm->RThreshold(), 1);
    EXPECT_EQ(BusyCode, 12);
    Int16 which = 0;
    WaitForAny(nullptr, {QStringLiteral("x")}, 5, false, false, which);
    EXPECT_EQ(GetLastResult(), ControlNotAccessible);
}

}  // namespace

namespace {

class WaitEcho : public EngineFixture {};

TEST_F(WaitEcho, ReceivedTextIsShownOnTheTerminalOnlyWhileEchoReceived)
{
    startModem();
    const QString longLine = QString(50, QLatin1Char('a'));
    EchoReceived = 0;
    sim.command(QStringLiteral("send quiet\\r\\n"));
    WaitForString(comm.get(), QStringLiteral("quiet"), 5, false, false);
    EXPECT_EQ(GetLastResult(), WaitStringReceived);
    EXPECT_FALSE(comm->Text().contains(QStringLiteral("quiet")));

    EXPECT_EQ(PendingInput, QStringLiteral("\r\n"));
    PendingInput.clear();
    EchoReceived = True16;
    sim.command(QStringLiteral("send ") + longLine + QStringLiteral(" END tail"));
    EXPECT_EQ(WaitForString(comm.get(), QStringLiteral("END"), 5, false, true), longLine + QLatin1Char(' '));
    EXPECT_TRUE(comm->Text().contains(longLine + QStringLiteral(" END tail"))) << comm->Text().toStdString();
    EXPECT_EQ(EchoReceived, True16);
}

// The wait benchmark answers --help with its usage and refuses what it does
// not know, instead of running a wait.
TEST(WaitBench, HelpAndBadArguments)
{
    struct Case { QStringList args; int exitCode; const char* out; const char* err; };
    const Case cases[] = {
        {{"--help"}, 0, "usage: waitbench", ""},
        {{"-h"}, 0, "usage: waitbench", ""},
        {{"--seconds"}, 2, "", "usage: waitbench"},
        {{"0"}, 2, "", "usage: waitbench"},
        {{"5", "6"}, 2, "", "usage: waitbench"},
    };
    for (const Case& c : cases) {
        QProcess p;
        p.start(BinDir() + QStringLiteral("/waitbench"), c.args);
        ASSERT_TRUE(p.waitForFinished(30000)) << c.args.join(' ').toStdString();
        EXPECT_EQ(p.exitCode(), c.exitCode) << c.args.join(' ').toStdString();
        EXPECT_TRUE(p.readAllStandardOutput().startsWith(c.out)) << c.args.join(' ').toStdString();
        EXPECT_TRUE(p.readAllStandardError().contains(c.err)) << c.args.join(' ').toStdString();
    }
}

}  // namespace

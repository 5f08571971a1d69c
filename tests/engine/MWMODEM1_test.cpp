// Modem commands, dialling, hang-up and answering against the simulated
// modem through the real serial control and the modem-line library.
#include "support/EngineFixture.h"

#include "comm/CommControl.h"

#include "StatusSink.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

using namespace RodezOdaz;
using namespace MWMODEM1;

namespace {

class Modem : public EngineFixture {};

const char* Silent = R"({"silent":true})";

TEST(ModemTable, TagsDifferingInCaseGetTwoSlots)
{
    PortTags.clear();
    PortModems.clear();
    CommControl a, b, c;
    a.setTag(QStringLiteral("PortOne"));
    b.setTag(QStringLiteral("portone"));
    c.setTag(QStringLiteral("PortOne"));
    EXPECT_EQ(GetCommIndex(&a), 1);
    EXPECT_EQ(GetCommIndex(&b), 2);
    EXPECT_EQ(GetCommIndex(&c), 1);
    ASSERT_EQ(PortModems.size(), 2);
    EXPECT_TRUE(PortModems[1].Attention.isEmpty());
    EXPECT_EQ(PortTags[1], QStringLiteral("portone"));
}

TEST(ModemTable, Str2ResultOrder)
{
    PortTags.clear();
    PortModems.clear();
    CommControl c;
    c.setTag(QStringLiteral("T"));
    struct Case { const char* reply; Int16 code; };
    const Case cases[] = {
        {"ERROR OK", RespOK}, {"CONNECT 2400", RespConnect}, {"RING", RespRing}, {"NO CARRIER", RespNoCarrier},
        {"CARRIER 2400", RespCarrier}, {"ERROR", RespError}, {"NO DIALTONE", RespNoDialtone}, {"BUSY", RespBusy},
        {"NO ANSWER", RespNoAnswer}, {"TIMEOUT", RespTimeout}, {"ATDT5551234\r", 0}, {"", 0}, {"ok", 0},
    };
    for (const Case& k : cases)
        EXPECT_EQ(Str2Result(&c, QString::fromLatin1(k.reply)), k.code) << k.reply;
    // The record's own texts, cleaned of the blanks of the fixed-width field.
    PortModems[0].Busy = QStringLiteral("LINE IN USE   ");
    PortModems[0].Connect = QStringLiteral("LINKED~");
    EXPECT_EQ(Str2Result(&c, QStringLiteral("LINE IN USE")), RespBusy);
    EXPECT_EQ(Str2Result(&c, QStringLiteral("BUSY")), 0);
    EXPECT_EQ(Str2Result(&c, QStringLiteral("LINKED 9600")), RespConnect);
    EXPECT_EQ(PortModems[0].Busy, QStringLiteral("LINE IN USE"));
}

TEST_F(Modem, SendModemCmdAddsAttentionAndReadsPastEchoAndBlankLine)
{
    startModem();
    struct Case { const char* given; const char* sent; };
    for (const Case& k : {Case{"ATZ", "ATZ"}, Case{"Z", "ATZ"}, Case{"ate1", "ate1"}}) {
        QString cmd = QString::fromLatin1(k.given);
        Int16 count = 0, response = 0;
        SendModemCmd(comm.get(), cmd, count, 5, response);
        EXPECT_EQ(cmd, QString::fromLatin1(k.sent) + CR);
        EXPECT_EQ(count, 1);
        EXPECT_EQ(response, RespOK) << k.given;  // echo "ATZ\r", blank line, "OK"
        EXPECT_EQ(GetLastResult(), CommandSentOK);
        EXPECT_TRUE(sim.waitReport(QStringLiteral("CMD ") + QString::fromLatin1(k.sent)));
    }
    const int before = modemCommands().size();
    QString empty;
    Int16 count = 1, response = 5;
    SendModemCmd(comm.get(), empty, count, 5, response);
    EXPECT_EQ(GetLastResult(), NoCommandSpecified);
    EXPECT_EQ(response, 0);
    Pause(0.3f);
    EXPECT_EQ(modemCommands().size(), before);

    Recording = True16;
    QString bad = QStringLiteral("G");
    SendModemCmd(comm.get(), bad, count, 5, response);
    EXPECT_EQ(response, RespError);
    ASSERT_FALSE(RecordedSteps.isEmpty());
    EXPECT_EQ(RecordedSteps.last(), qMakePair(QStringLiteral("SEND"), QStringLiteral("ATG\r")));
}

TEST_F(Modem, SendModemCmdTimesOutAndIsCancelled)
{
    startModem(QString::fromLatin1(Silent));
    fastClock(20);
    QString cmd = QStringLiteral("ATZ");
    Int16 count = 1, response = 9;
    const float start = EngineClock::Now();
    SendModemCmd(comm.get(), cmd, count, 5, response);
    EXPECT_EQ(GetLastResult(), TimeoutError);
    EXPECT_EQ(response, 0);
    EXPECT_GE(clockSince(start), 5.0);

    escAfter(100);
    SendModemCmd(comm.get(), cmd, count, 600, response);
    EXPECT_EQ(GetLastResult(), CanceledByUser);
    EXPECT_EQ(CancelRequested, 0);
}

TEST_F(Modem, APortClosedWhileACommandWaitsEndsItByItsTimeOut)
{
    startModem(QString::fromLatin1(Silent));
    comm->setAutoProcess(3);
    QTimer::singleShot(200, [&] { comm->setPortOpen(false); });
    QString cmd = QStringLiteral("ATZ");
    Int16 count = 1, response = 0;
    SendModemCmd(comm.get(), cmd, count, 1, response);
    EXPECT_EQ(GetLastResult(), TimeoutError);
    EXPECT_EQ(comm->AutoProcess(), 3);
}

// A handler that closes the port while a dial or the wait for a call runs
// (here the status line's writer): the operation ends with -104 instead of
// waiting again and again.
TEST_F(Modem, APortClosedDuringADialOrTheWaitForACallEndsIt)
{
    startModem(QString::fromLatin1(Silent));
    StatusSink::SetWriter([&](const QString& t) {
        if (t == QLatin1String("Dialing...") || t == QLatin1String("Waiting For a Call..."))
            comm->setPortOpen(false);
    });
    Int16 response = 0;
    std::int32_t speed = 0, carrier = 0;
    QString text;
    QElapsedTimer t;
    t.start();
    PlaceCall(comm.get(), QStringLiteral("1"), 3, 30, response, speed, carrier, text);
    EXPECT_EQ(GetLastResult(), PortNotOpen);
    EXPECT_EQ(BusyCode, 0);
    EXPECT_LT(t.elapsed(), 5000);

    sim.stop();
    startModem();
    Int16 rings = 1;
    WaitForCall(comm.get(), rings, speed, carrier, text);
    EXPECT_EQ(GetLastResult(), PortNotOpen);
    EXPECT_LT(t.elapsed(), 10000);
}

TEST_F(Modem, PlaceCallRedialsAfterBusyUntilTheAttemptsAreUsed)
{
    startModem(QStringLiteral(R"({"numbers":{"5551234":{"busy":3,"delay":0.05}}})"));
    Int16 response = 0;
    std::int32_t speed = -1, carrier = -1;
    QString text = QStringLiteral("old");
    PlaceCall(comm.get(), QStringLiteral(" 555-1234 "), 3, 10, response, speed, carrier, text);
    EXPECT_EQ(response, RespBusy);
    EXPECT_EQ(GetLastResult(), ValidResultReturned);
    EXPECT_EQ(speed, 0);
    EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(modemCommands(), QStringList(3, QStringLiteral("ATDT555-1234")));
    EXPECT_EQ(BusyCode, 0);
    EXPECT_TRUE(statuses.contains(QStringLiteral("Dialing...")));
}

TEST_F(Modem, PlaceCallConnectsAfterBusyAndReadsTheReport)
{
    startModem(QStringLiteral(R"({"numbers":{"1":{"busy":1,"delay":0.05,"carrier":"CARRIER 26400",
        "connect":"CONNECT 28800/V42BIS","service":false}}})"));
    fastClock(20);
    Recording = True16;
    Int16 response = 0;
    std::int32_t speed = 0, carrier = 0;
    QString text;
    const auto paused = watchForPause();
    PlaceCall(comm.get(), QStringLiteral("1"), 3, 30, response, speed, carrier, text);
    EXPECT_EQ(response, RespConnect);
    EXPECT_EQ(GetLastResult(), ValidResultReturned);
    EXPECT_EQ(speed, 28800);
    EXPECT_EQ(carrier, 26400);
    EXPECT_EQ(text, QStringLiteral("V42BIS"));
    EXPECT_FALSE(*paused) << "no pause above 2400 bit/s";
    EXPECT_TRUE(comm->CDHolding());
    ASSERT_GE(RecordedSteps.size(), 2);
    EXPECT_EQ(RecordedSteps[0], qMakePair(QStringLiteral("SETTINGS"), comm->Settings().toUpper()));
    EXPECT_EQ(RecordedSteps[1], qMakePair(QStringLiteral("DIAL"), QStringLiteral("1,3")));
}

TEST_F(Modem, PlaceCallPausesEightSecondsAtLowSpeed)
{
    startModem(QStringLiteral(R"({"numbers":{"1":{"delay":0.05,"connect":"CONNECT 1200","service":false}}})"));
    fastClock(40);
    Int16 response = 0;
    std::int32_t speed = 0, carrier = 0;
    QString text;
    const auto paused = watchForPause();
    const float start = EngineClock::Now();
    PlaceCall(comm.get(), QStringLiteral("1"), 1, 60, response, speed, carrier, text);
    EXPECT_TRUE(*paused);
    EXPECT_EQ(response, RespConnect);
    EXPECT_EQ(speed, 1200);
    EXPECT_EQ(carrier, 0);
    EXPECT_GE(clockSince(start), 8.0);
}

TEST_F(Modem, PlaceCallFailureRepliesAndAttemptsZero)
{
    startModem(QStringLiteral(R"({"numbers":{"2":{"result":"NO ANSWER","delay":0.05}},"dialtone":true})"));
    Int16 response = 0;
    std::int32_t speed = 0, carrier = 0;
    QString text;
    PlaceCall(comm.get(), QStringLiteral("2"), 5, 10, response, speed, carrier, text);
    EXPECT_EQ(response, RespNoAnswer);
    EXPECT_EQ(GetLastResult(), ValidResultReturned);
    EXPECT_EQ(modemCommands().size(), 1);

    PlaceCall(comm.get(), QStringLiteral("2"), 0, 10, response, speed, carrier, text);
    EXPECT_EQ(GetLastResult(), 0);
    EXPECT_EQ(response, 0);
}

TEST_F(Modem, PlaceCallWithTimeOutZeroSendsABlankAndTheModemDecides)
{
    startModem(QStringLiteral(R"({"numbers":{"3":{"delay":5}}})"));
    Int16 response = 0;
    std::int32_t speed = 0, carrier = 0;
    QString text;
    PlaceCall(comm.get(), QStringLiteral("3"), 1, 0, response, speed, carrier, text);
    EXPECT_EQ(response, RespNoCarrier);  // the blank aborts the dial
    EXPECT_EQ(GetLastResult(), WaitStringReceived);
}

TEST_F(Modem, PlaceCallOnASilentModem)
{
    startModem(QString::fromLatin1(Silent));
    fastClock(20);
    Int16 response = 0;
    std::int32_t speed = 0, carrier = 0;
    QString text;
    PlaceCall(comm.get(), QStringLiteral("4"), 2, 10, response, speed, carrier, text);
    EXPECT_EQ(response, RespTimeout);
    EXPECT_EQ(GetLastResult(), TimeoutError);
}

TEST_F(Modem, EscDuringADialSendsABlank)
{
    startModem(QStringLiteral(R"({"numbers":{"5":{"silent":true}}})"));
    escAfter(300);
    Int16 response = 0;
    std::int32_t speed = 0, carrier = 0;
    QString text;
    PlaceCall(comm.get(), QStringLiteral("5"), 1, 60, response, speed, carrier, text);
    EXPECT_EQ(GetLastResult(), CanceledByUser);
    EXPECT_EQ(response, 0);
    EXPECT_TRUE(sim.waitReport(QStringLiteral("RESULT NO CARRIER")));  // the blank ended the dial
}

// On the real clock: DTR low for half a second and high again.
TEST_F(Modem, HangUpByDtr)
{
    startModem(QStringLiteral(R"({"default_number":{"delay":0.05,"connect":"CONNECT 9600","service":false}})"));
    Int16 response = 0;
    std::int32_t speed = 0, carrier = 0;
    QString text;
    PlaceCall(comm.get(), QStringLiteral("6"), 1, 10, response, speed, carrier, text);
    ASSERT_EQ(response, RespConnect);
    QElapsedTimer t;
    t.start();
    HangUp(comm.get(), 1, true);
    EXPECT_EQ(GetLastResult(), ModemDisconnected);
    EXPECT_GE(t.elapsed(), 950);
    EXPECT_LT(t.elapsed(), 3000);
    EXPECT_TRUE(sim.waitReport(QStringLiteral("HANGUP dtr")));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Hanging Up...")));
    EXPECT_TRUE(comm->DTREnable());

    // Without carrier: 302 at once, nothing sent.
    const int before = modemCommands().size();
    HangUp(comm.get(), 1, false);
    EXPECT_EQ(GetLastResult(), ModemNotOnline);
    Pause(0.2f);
    EXPECT_EQ(modemCommands().size(), before);
}

TEST_F(Modem, HangUpByDtrOnAModemThatIgnoresDtr)
{
    startModem(QStringLiteral(R"({"default_number":{"delay":0.05,"service":false}})"));
    fastClock(10);
    QString cmd = QStringLiteral("AT&D0");
    Int16 count = 1, response = 0;
    SendModemCmd(comm.get(), cmd, count, 5, response);
    ASSERT_EQ(response, RespOK);
    std::int32_t speed = 0, carrier = 0;
    QString text;
    PlaceCall(comm.get(), QStringLiteral("6"), 1, 30, response, speed, carrier, text);
    ASSERT_EQ(response, RespConnect);
    HangUp(comm.get(), 1, true);
    EXPECT_EQ(GetLastResult(), ModemNotDisconnected);
    EXPECT_TRUE(comm->CDHolding());
}

TEST_F(Modem, HangUpByEscapeAndHangupCommand)
{
    startModem(QStringLiteral(R"({"guard":0.05,"default_number":{"delay":0.05,"service":false}})"));
    fastClock(20);
    Int16 response = 0;
    std::int32_t speed = 0, carrier = 0;
    QString text;
    PlaceCall(comm.get(), QStringLiteral("7"), 1, 60, response, speed, carrier, text);
    ASSERT_EQ(response, RespConnect);
    Recording = True16;
    RecordedSteps.clear();
    HangUp(comm.get(), 0, false);
    EXPECT_EQ(GetLastResult(), ModemDisconnected);
    EXPECT_TRUE(sim.waitReport(QStringLiteral("ESCAPE")));
    EXPECT_TRUE(sim.waitReport(QStringLiteral("HANGUP ath")));
    EXPECT_FALSE(comm->CDHolding());
    ASSERT_FALSE(RecordedSteps.isEmpty());
    EXPECT_EQ(RecordedSteps.first(), qMakePair(QStringLiteral("HANGUP"), QString()));
}

TEST_F(Modem, HangUpByEscapeOnAModemThatDoesNotConfirm)
{
    // The guard time is longer than the pauses around "+++": no OK.
    startModem(QStringLiteral(R"({"guard":60,"default_number":{"delay":0.05,"service":false}})"));
    fastClock(20);
    Int16 response = 0;
    std::int32_t speed = 0, carrier = 0;
    QString text;
    PlaceCall(comm.get(), QStringLiteral("8"), 1, 60, response, speed, carrier, text);
    ASSERT_EQ(response, RespConnect);
    HangUp(comm.get(), 2, false);
    EXPECT_EQ(GetLastResult(), TimeoutError);
}

TEST_F(Modem, WaitForCallAnswersAfterTheRings)
{
    startModem(QStringLiteral(R"({"incoming":{"connect":"CONNECT 2400","ring_interval":0.2}})"));
    fastClock(20);
    QTimer::singleShot(300, [&] { sim.command(QStringLiteral("ring 5")); });
    Int16 rings = 0;
    std::int32_t speed = 0, carrier = 0;
    QString text;
    const float start = EngineClock::Now();
    WaitForCall(comm.get(), rings, speed, carrier, text);
    EXPECT_EQ(rings, 1);
    EXPECT_EQ(modemCommands().value(0), QStringLiteral("ATS0=1"));
    EXPECT_EQ(GetLastResult(), CallerConnected);
    EXPECT_EQ(speed, 2400);
    EXPECT_TRUE(statuses.contains(QStringLiteral("Waiting For a Call...")));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Incomming Call... Answering")));
    EXPECT_GE(clockSince(start), 9.0) << "the pause after a call at 2400 bit/s";
    EXPECT_TRUE(comm->CDHolding());
    EXPECT_EQ(BusyCode, 0);
}

TEST_F(Modem, EscDuringWaitForCallSwitchesAutoAnswerOff)
{
    startModem();
    escAfter(500);
    Int16 rings = 2;
    std::int32_t speed = 0, carrier = 0;
    QString text;
    WaitForCall(comm.get(), rings, speed, carrier, text);
    EXPECT_EQ(GetLastResult(), CanceledByUser);
    EXPECT_TRUE(sim.waitReport(QStringLiteral("CMD ATS0=2")));
    EXPECT_TRUE(sim.waitReport(QStringLiteral("CMD ATS0=0")));
}

TEST_F(Modem, OperationsOnAClosedPortOrNoControl)
{
    startModem();
    comm->setAutoProcess(3);
    comm->setPortOpen(false);
    QString cmd = QStringLiteral("ATZ");
    Int16 count = 1, response = 77, rings = 1;
    std::int32_t speed = 0, carrier = 0;
    QString text;
    SendModemCmd(comm.get(), cmd, count, 5, response);
    EXPECT_EQ(GetLastResult(), PortNotOpen);
    EXPECT_EQ(response, 77);
    PlaceCall(comm.get(), QStringLiteral("1"), 1, 5, response, speed, carrier, text);
    EXPECT_EQ(GetLastResult(), PortNotOpen);
    HangUp(comm.get(), 1, true);
    EXPECT_EQ(GetLastResult(), PortNotOpen);
    WaitForCall(comm.get(), rings, speed, carrier, text);
    EXPECT_EQ(GetLastResult(), PortNotOpen);
    EXPECT_EQ(comm->AutoProcess(), 3);
    SendModemCmd(nullptr, cmd, count, 5, response);
    EXPECT_EQ(GetLastResult(), ControlNotAccessible);
    HangUp(nullptr, 1, true);
    EXPECT_EQ(GetLastResult(), ControlNotAccessible);
}

}  // namespace

namespace {

class ModemMore : public EngineFixture {};

TEST_F(ModemMore, ABareConnectCountsAs300WithThePause)
{
    startModem(QStringLiteral(R"({"numbers":{"1":{"delay":0.05,"connect":"CONNECT","service":false}}})"));
    fastClock(40);
    Int16 response = 0;
    std::int32_t speed = 0, carrier = 0;
    QString text = QStringLiteral("x");
    const float start = EngineClock::Now();
    PlaceCall(comm.get(), QStringLiteral("1"), 1, 60, response, speed, carrier, text);
    EXPECT_EQ(response, RespConnect);
    EXPECT_EQ(speed, 300);
    EXPECT_TRUE(text.isEmpty());
    EXPECT_GE(clockSince(start), 8.0);
}

TEST_F(ModemMore, WaitForCallEndsOnErrorWithoutSpeedAndReadsACarrierLine)
{
    startModem();
    fastClock(20);
    Recording = True16;
    QTimer::singleShot(300, [&] { sim.command(QStringLiteral("send \\r\\nCARRIER 2400\\r\\n\\r\\nERROR\\r\\n")); });
    Int16 rings = 3;
    std::int32_t speed = 5, carrier = 0;
    QString text;
    WaitForCall(comm.get(), rings, speed, carrier, text);
    EXPECT_EQ(GetLastResult(), CallerConnected);
    EXPECT_EQ(speed, 0);
    EXPECT_EQ(carrier, 2400);
    ASSERT_FALSE(RecordedSteps.isEmpty());
    EXPECT_EQ(RecordedSteps.first(), qMakePair(QStringLiteral("WAITFORCALL"), QString()));
}

TEST_F(ModemMore, HangUpByEscapeCountsADroppedCarrierAsDisconnected)
{
    startModem(QStringLiteral(R"({"guard":60,"default_number":{"delay":0.05,"connect":"CONNECT 9600","service":false}})"));
    fastClock(20);
    Int16 response = 0;
    std::int32_t speed = 0, carrier = 0;
    QString text;
    PlaceCall(comm.get(), QStringLiteral("9"), 1, 60, response, speed, carrier, text);
    ASSERT_EQ(response, RespConnect);
    QTimer::singleShot(120, [&] { sim.command(QStringLiteral("carrier off")); });
    HangUp(comm.get(), 1, false);
    EXPECT_EQ(GetLastResult(), ModemDisconnected);
}

}  // namespace

namespace {

class ModemSession : public EngineFixture {};

// A call as the login script makes it: dial, answer the prompts, ask for
// the archive, see the Zmodem sender start, and drop the line by DTR.
TEST_F(ModemSession, DialLogInRequestAndHangUp)
{
    QTemporaryDir dir;
    const QString archive = dir.path() + QStringLiteral("/a.zip");
    {
        QFile f(archive);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(3000, 'z'));
    }
    startModem(QStringLiteral(R"({"numbers":{"5550100":{"delay":0.05,"connect":"CONNECT 14400/ARQ"}},
        "service":{"login":[{"prompt":"Account: ","expect":"7001"},{"prompt":"Password: ","expect":"pw","echo":false}],
                   "request_prompt":"Archive: ","files":{"NMBR.ZIP":"%1"},"protocol":"zmodem","start_delay":0.1}})")
                   .arg(archive));
    Int16 response = 0;
    std::int32_t speed = 0, carrier = 0;
    QString text;
    PlaceCall(comm.get(), QStringLiteral("555-0100"), 1, 10, response, speed, carrier, text);
    ASSERT_EQ(response, RespConnect);
    EXPECT_EQ(speed, 14400);
    EXPECT_EQ(text, QStringLiteral("ARQ"));
    WaitForString(comm.get(), QStringLiteral("Account: "), 10, true, false);
    ASSERT_EQ(GetLastResult(), WaitStringReceived);
    comm->setOutput(QStringLiteral("7001\r"));
    WaitForString(comm.get(), QStringLiteral("Password: "), 10, true, false);
    ASSERT_EQ(GetLastResult(), WaitStringReceived);
    comm->setOutput(QStringLiteral("pw\r"));
    WaitForString(comm.get(), QStringLiteral("Archive: "), 10, true, false);
    ASSERT_EQ(GetLastResult(), WaitStringReceived);
    comm->setOutput(QStringLiteral("NMBR.ZIP\r"));
    // The Zmodem sender's first header.
    WaitForString(comm.get(), QStringLiteral("**\x18" "B00"), 10, true, false);
    EXPECT_EQ(GetLastResult(), WaitStringReceived);
    HangUp(comm.get(), 1, true);
    EXPECT_EQ(GetLastResult(), ModemDisconnected);
    EXPECT_TRUE(sim.waitReport(QStringLiteral("HANGUP dtr")));
    EXPECT_TRUE(sim.waitReport(QStringLiteral("TRANSFER end")));
}

}  // namespace

namespace {

class ModemEsc : public EngineFixture {};

TEST_F(ModemEsc, EscWhileHangUpWaitsForTheEscapeConfirmation)
{
    startModem(QStringLiteral(R"({"guard":60,"default_number":{"delay":0.05,"connect":"CONNECT 9600","service":false}})"));
    fastClock(20);
    Int16 response = 0;
    std::int32_t speed = 0, carrier = 0;
    QString text;
    PlaceCall(comm.get(), QStringLiteral("9"), 1, 60, response, speed, carrier, text);
    ASSERT_EQ(response, RespConnect);
    EXPECT_TRUE(RecordedSteps.isEmpty()) << "nothing is recorded while not recording";
    // Esc as soon as the wait for "OK" runs (after the two pauses).
    QTimer esc;
    QObject::connect(&esc, &QTimer::timeout, [] {
        if (BusyCode == BusyWaitForString)
            CancelRequested = True16;
    });
    esc.start(2);
    HangUp(comm.get(), 3, false);
    EXPECT_EQ(GetLastResult(), CanceledByUser);
    EXPECT_EQ(BusyCode, 0);
}

}  // namespace

namespace {
class ModemXoff : public EngineFixture {};

// The host stops the line with XOFF and the call then ends without its XON
// (the host hangs up, or the user does by DTR): the next dial still reaches
// the modem, and what waited for the host is not sent to the modem.
TEST_F(ModemXoff, ACallEndedWhileTheHostHeldTheLineLeavesItFree)
{
    struct Case { const char* name; bool byDtr; };
    const Case cases[] = {{"host hangs up", false}, {"hang-up by DTR", true}};
    startModem(QStringLiteral(R"({"numbers":{"1":{"delay":0.05,"connect":"CONNECT 9600","service":false}}})"));
    ASSERT_TRUE(comm->setHandshaking(1));
    // The carrier as the port's events tell it.
    bool carrierLow = false, carrierHigh = false;
    QObject::connect(comm.get(), &CommControl::OnComm, [&] {
        if (comm->CommEvent() == CommControl::comEvCD) {
            carrierHigh = comm->CDHolding();
            carrierLow = !carrierHigh;
        }
    });
    // The port has seen the carrier go and the modem's NO CARRIER has come,
    // so that it is not taken for the answer to the next dial.
    auto callEnded = [&] {
        QString got;
        return WaitUntil([&] {
            got += comm->Input();
            return carrierLow && got.contains(QLatin1String("NO CARRIER"));
        }, 5000);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Int16 response = 0;
        std::int32_t speed = 0, carrier = 0;
        QString text;
        PlaceCall(comm.get(), QStringLiteral("1"), 1, 10, response, speed, carrier, text);
        ASSERT_EQ(response, RespConnect);
        ASSERT_TRUE(WaitUntil([&] { return carrierHigh; }, 5000));
        sim.command(QStringLiteral("send \\x13"));
        ASSERT_TRUE(sim.sync());
        // Typed while the host holds the line: it stays in the port.
        ASSERT_TRUE(WaitUntil([&] {
            comm->setOutput(QStringLiteral("\r"));
            WaitUntil([] { return false; }, 100);
            return comm->OutBufferCount() > 0;
        }, 5000));
        ASSERT_TRUE(comm->setOutput(QStringLiteral("NMBR.ZIP\r")));
        carrierLow = false;
        if (c.byDtr)
            HangUp(comm.get(), 2, true);
        else
            sim.command(QStringLiteral("hangup"));
        ASSERT_TRUE(callEnded()) << carrierLow << " cd " << comm->CDHolding() << "\n" << sim.reports().join("\n").toStdString();
        const int dialsBefore = modemCommands().count(QStringLiteral("ATDT1"));
        PlaceCall(comm.get(), QStringLiteral("1"), 1, 10, response, speed, carrier, text);
        EXPECT_EQ(response, RespConnect);
        EXPECT_TRUE(WaitUntil([&] { return modemCommands().count(QStringLiteral("ATDT1")) == dialsBefore + 1; }, 5000));
        EXPECT_EQ(comm->OutBufferCount(), 0);
        // What waited for the host went with the call, not to the modem.
        EXPECT_FALSE(modemCommands().contains(QStringLiteral("NMBR.ZIP")));
        ASSERT_TRUE(WaitUntil([&] { return carrierHigh; }, 5000));
        carrierLow = false;
        comm->setDTREnable(false);
        ASSERT_TRUE(callEnded()) << carrierLow << " cd " << comm->CDHolding() << "\n" << sim.reports().join("\n").toStdString();
        comm->setDTREnable(true);
    }
}
}  // namespace

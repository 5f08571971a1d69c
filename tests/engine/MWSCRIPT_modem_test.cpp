// Scripts run against the simulated modem and data service: dialling with
// redials and the time-out jump, waits, sends, labels, the apostrophe rule,
// hang-up, capture and a login call.
#include "script/ScriptTestKit.h"
#include "support/EngineFixture.h"

#include "TestEnv.h"

#include <QElapsedTimer>
#include <QTimer>

using namespace RodezOdaz;
using namespace MWSCRIPT;

namespace {

// The data service: an account and password prompt, then a file request.
const char* kService = R"({"numbers":{"5551234":{"delay":0.05,"connect":"CONNECT 9600","service":true},
  "5550000":{"busy":2,"delay":0.05,"connect":"CONNECT 9600","service":false},
  "5559999":{"result":"NO CARRIER","delay":0.05}},
 "service":{"banner":"\r\nWelcome\r\n",
   "login":[{"prompt":"Account: ","expect":"1234"},{"prompt":"Password: ","expect":"secret","echo":false}],
   "refusal":"\r\nInvalid account or password.\r\n",
   "request_prompt":"File: ","files":{},"protocol":"none","after_transfer":"prompt"}})";

class ScriptModem : public EngineFixture {
protected:
    void SetUp() override
    {
        EngineFixture::SetUp();
        ScriptVariables.clear();
        ScriptLabels.clear();
    }
    ScriptRun run(const QByteArray& text) { return files.run(comm.get(), text); }
    QStringList dials() const
    {
        QStringList out;
        for (const QString& r : sim.reports())
            if (r.startsWith(QLatin1String("DIAL ")))
                out << r.mid(5);
        return out;
    }
    ScriptFiles files;
};

TEST_F(ScriptModem, WaitForWithoutTimeoutGivesUpAtOnceAndGoesOn)
{
    startModem();
    QElapsedTimer t;
    t.start();
    EXPECT_RUN(run("WAITFOR \"never\"\r\nTIMEOUT 1\r\nEND\r\n"), ScriptCompleted, 0, "");
    // END straight after the time-out names the line that timed out.
    EXPECT_RUN(run("WAITFOR \"never\"\r\nEND\r\n"), ScriptCompleted, 1, "WAITFOR \"never\"");
    EXPECT_LT(t.elapsed(), 1500);
    EXPECT_TRUE(statuses.contains(QStringLiteral("Script: Waiting For never")));
}

TEST_F(ScriptModem, TimeOutJumpAndWhatEndReports)
{
    startModem();
    // Jump to the label, with or without its colon; END after it names the
    // line that timed out.
    for (const char* label : {"TIMEOUT", ":TIMEOUT"}) {
        const QByteArray s = QByteArray("TIMEOUT 0\r\nON_TIMEOUT_GOTO ") + label +
                             "\r\nWAITFOR \"never\"\r\nBOGUS\r\n:TIMEOUT\r\n' note\r\n\r\nEND\r\n";
        EXPECT_RUN(run(s), ScriptCompleted, 3, "WAITFOR \"never\"");
    }
    // A command between the jump and END clears the time-out line.
    EXPECT_RUN(run("ON_TIMEOUT_GOTO OUT\r\nWAITFOR \"never\"\r\nBOGUS\r\n:OUT\r\nTIMEOUT 1\r\nEND\r\n"),
               ScriptCompleted, 0, "");
    // A label that does not exist: the run goes on with the next line.
    EXPECT_RUN(run("ON_TIMEOUT_GOTO NONE\r\nWAITFOR \"never\"\r\nBOGUS\r\n:OUT\r\nEND\r\n"),
               ScriptSyntaxError, 3, "BOGUS");
    // Labels compare case and all: ":out" is not ":OUT".
    EXPECT_RUN(run("ON_TIMEOUT_GOTO out\r\nWAITFOR \"never\"\r\nBOGUS\r\n:OUT\r\nEND\r\n"),
               ScriptSyntaxError, 3, "BOGUS");
}

TEST_F(ScriptModem, LabelsWithBlanks)
{
    startModem();
    // A label line with a trailing blank is never found.
    EXPECT_RUN(run("ON_TIMEOUT_GOTO L\r\nWAITFOR \"never\"\r\nBOGUS\r\n:L \r\nEND\r\n"), ScriptSyntaxError, 3, "BOGUS");
    // A label line with a leading blank is skipped when run, but is no label.
    EXPECT_RUN(run("ON_TIMEOUT_GOTO M\r\nWAITFOR \"never\"\r\n :M\r\nBOGUS\r\nEND\r\n"), ScriptSyntaxError, 4, "BOGUS");
    EXPECT_RUN(run(" :M\r\nEND\r\n"), ScriptCompleted, 0, "");
}

TEST_F(ScriptModem, PortOfTheOpenPortDoesNothing)
{
    startModem();
    const QByteArray s = "PORT " + QByteArray::number(comm->CommPort()) + "\r\nSEND \"AT^M\"\r\nTIMEOUT 5\r\n"
                         "WAITFOR \"OK\"\r\nEND\r\n";
    EXPECT_RUN(run(s), ScriptCompleted, 0, "");
    EXPECT_TRUE(comm->PortOpen());
    EXPECT_EQ(sim.reports().filter(QStringLiteral("DTR 0")).size(), 0);  // never closed
    EXPECT_TRUE(statuses.contains(QStringLiteral("Script: Initializing the port..")));
}

TEST_F(ScriptModem, ApostropheInsideQuotesCutsTheText)
{
    startModem();
    EXPECT_RUN(run("SEND \"AT'S0=1^M\"\r\nSEND \"^M\"\r\nTIMEOUT 5\r\nWAITFOR \"OK\"\r\nEND\r\n"), ScriptCompleted, 0, "");
    // The simulator's report of the command may come after its answer.
    WaitUntil([&] { return !modemCommands().isEmpty(); }, 5000);
    EXPECT_EQ(modemCommands(), QStringList{QStringLiteral("AT")});
}

TEST_F(ScriptModem, SendOfAVariableBeforeInputAndAfterIt)
{
    startModem();
    BoxAnswers boxes;
    boxes.input(QStringLiteral("ati"));
    EXPECT_RUN(run("SEND \"AT\"\r\nSEND x\r\nSEND \"^M\"\r\nINPUT \"Command?\", cmd\r\nSEND cmd\r\n"
                   "TIMEOUT 5\r\nWAITFOR \"OK\"\r\nEND\r\n"),
               ScriptCompleted, 0, "");
    // "XXX" and the index of the variable; then the answer, upper-cased, with
    // its carriage return. (The simulator's report may come after its answer.)
    WaitUntil([&] { return modemCommands().size() >= 2; }, 5000);
    EXPECT_EQ(modemCommands(), (QStringList{QStringLiteral("ATXXX1"), QStringLiteral("ATI")}));
}

TEST_F(ScriptModem, DialRedialsWhileBusyAndJumpsOnBusy)
{
    startModem(QString::fromLatin1(kService));
    EXPECT_RUN(run("TIMEOUT 10\r\nON_TIMEOUT_GOTO FAIL\r\nDIAL \"5550000\",3\r\nHANGUP\r\nEND\r\n:FAIL\r\nEND\r\n"),
               ScriptCompleted, 0, "");
    EXPECT_EQ(dials(), QStringList(3, QStringLiteral("5550000")));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Connected at 9600 Baud"))) << statuses.join('|').toStdString();
    EXPECT_TRUE(statuses.contains(QStringLiteral("Script: Dialing 5550000")));
}

TEST_F(ScriptModem, DialOnceWithoutCountAndBusyJumps)
{
    startModem(QString::fromLatin1(kService));
    EXPECT_RUN(run("TIMEOUT 10\r\nON_TIMEOUT_GOTO FAIL\r\nDIAL \"5550000\"\r\nEND\r\n:FAIL\r\nEND\r\n"),
               ScriptCompleted, 3, "DIAL \"5550000\"");
    EXPECT_EQ(dials(), QStringList{QStringLiteral("5550000")});
    EXPECT_TRUE(statuses.contains(QStringLiteral("The Line is Busy")));
}

TEST_F(ScriptModem, DialNoCarrierJumps)
{
    startModem(QString::fromLatin1(kService));
    EXPECT_RUN(run("TIMEOUT 10\r\nON_TIMEOUT_GOTO FAIL\r\nDIAL \"5559999\"\r\nEND\r\n:FAIL\r\nEND\r\n"),
               ScriptCompleted, 3, "DIAL \"5559999\"");
    EXPECT_TRUE(statuses.contains(QStringLiteral("There is no answer")));
}

TEST_F(ScriptModem, DialCommaRules)
{
    startModem(QStringLiteral(R"({"default_number":{"result":"NO ANSWER","delay":0.02}})"));
    // A quoted number that holds a comma keeps it when a count follows.
    EXPECT_RUN(run("TIMEOUT 5\r\nDIAL \"9,5551234\", 1\r\nEND\r\n"), ScriptCompleted, 0, "");
    // Without a count the digits after the last comma are the count.
    EXPECT_RUN(run("TIMEOUT 5\r\nDIAL \"9,1\"\r\nEND\r\n"), ScriptCompleted, 0, "");
    // Unquoted: a variable, dialled as "XXX" and its index.
    EXPECT_RUN(run("TIMEOUT 5\r\nDIAL number\r\nEND\r\n"), ScriptCompleted, 0, "");
    EXPECT_EQ(modemCommands(),
              (QStringList{QStringLiteral("ATDT9,5551234"), QStringLiteral("ATDT9"), QStringLiteral("ATDTXXX1")}));
    // A count beyond 16 bits is refused.
    EXPECT_RUN(run("TIMEOUT 5\r\nDIAL \"1\",99999\r\nEND\r\n"), ScriptSyntaxError, 2, "DIAL \"1\",99999");
}

TEST_F(ScriptModem, DialCancelledByTheUserEndsTheRun)
{
    startModem(QStringLiteral(R"({"numbers":{"5551234":{"delay":5,"connect":"CONNECT 9600"}}})"));
    escAfter(300);
    EXPECT_RUN(run("TIMEOUT 20\r\nDIAL \"5551234\"\r\nSEND \"1234^M\"\r\nEND\r\n"), CanceledByUser, 2,
               "DIAL \"5551234\"");
    EXPECT_FALSE(modemCommands().contains(QStringLiteral("1234")));
}

TEST_F(ScriptModem, HangupInLowerCaseAfterACall)
{
    startModem(QString::fromLatin1(kService));
    EXPECT_RUN(run("TIMEOUT 10\r\nDIAL \"5550000\",3\r\nhangup\r\nEND\r\n"), ScriptCompleted, 0, "");
    EXPECT_TRUE(sim.hasReport(QStringLiteral("HANGUP dtr")));
    EXPECT_FALSE(comm->CDHolding());
    EXPECT_TRUE(statuses.contains(QStringLiteral("Script: Hanging up")));
    // Without a call there is nothing to drop: 302 ends the run there.
    EXPECT_RUN(run("HANGUP\r\nEND\r\n"), ModemNotOnline, 1, "HANGUP");
}

TEST_F(ScriptModem, WaitForFailureShowsWhatWaits)
{
    startModem();
    EchoReceived = True16;
    escAfter(300);
    EXPECT_RUN(run("TIMEOUT 20\r\nWAITFOR \"never\"\r\nEND\r\n"), CanceledByUser, 2, "WAITFOR \"never\"");
    // An empty wait text is a syntax error.
    EXPECT_RUN(run("TIMEOUT 1\r\nWAITFOR \"\"\r\nEND\r\n"), ScriptSyntaxError, 2, "WAITFOR \"\"");
}

TEST_F(ScriptModem, CaptureWritesWhatTheWaitsReceivedAndIsClosedAtTheEnd)
{
    startModem();
    const QString cap = files.path(QStringLiteral("cap.txt"));
    const QByteArray s = "CAPTURE \"" + cap.toLatin1() + "\"\r\nSEND \"ATI^M\"\r\nTIMEOUT 5\r\nWAITFOR \"OK\"\r\nEND\r\n";
    EXPECT_RUN(run(s), ScriptCompleted, 0, "");
    QFile f(cap);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray got = f.readAll();
    EXPECT_TRUE(got.endsWith("OK")) << got.toStdString();
    EXPECT_TRUE(got.contains("ATI")) << got.toStdString();
    EXPECT_TRUE(statuses.contains(QStringLiteral("Script: Capturing to ") + cap));

    // A capture file that cannot be created ends the run with 5105.
    const QByteArray bad = "CAPTURE \"" + files.path(QStringLiteral("no/such/dir/c.txt")).toLatin1() + "\"\r\nEND\r\n";
    const ScriptRun r = run(bad);
    EXPECT_EQ(r.result, ScriptInvalidTransferFile);
    EXPECT_EQ(r.line, 1);
    // An empty name is a syntax error.
    EXPECT_RUN(run("CAPTURE \"\"\r\nEND\r\n"), ScriptSyntaxError, 1, "CAPTURE \"\"");
}

TEST_F(ScriptModem, CloseCaptureWritesTheWaitingBytes)
{
    startModem();
    const QString cap = files.path(QStringLiteral("cap2.txt"));
    const QByteArray s = "CAPTURE \"" + cap.toLatin1() + "\"\r\nSEND \"ATI^M\"\r\nPAUSE 0.5\r\nCLOSECAPTURE\r\nEND\r\n";
    EXPECT_RUN(run(s), ScriptCompleted, 0, "");
    QFile f(cap);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray got = f.readAll();
    EXPECT_TRUE(got.contains("OK")) << got.toStdString();
    EXPECT_TRUE(got.endsWith("\r\n"));
}

// Each received byte goes into the capture once: a wait that times out
// writes what it collected, and a later wait does not write the text it
// was still holding again; CLOSECAPTURE writes what a wait held.
TEST_F(ScriptModem, CaptureHoldsEachReceivedByteOnce)
{
    startModem();
    struct Case { const char* what; QByteArray steps; QByteArray file; };
    const Case cases[] = {
        {"timed-out waits after a match",
         "TIMEOUT 5\r\nWAITFOR \"OK\"\r\nTIMEOUT 1\r\nWAITFOR \"NONE\"\r\nWAITFOR \"NONE\"\r\n"
         "PAUSE 0.3\r\nCLOSECAPTURE\r\n",
         "AT\r\r\nOK\r\n"},
        {"closing after a match",
         "TIMEOUT 5\r\nWAITFOR \"OK\"\r\nPAUSE 0.3\r\nCLOSECAPTURE\r\n",
         "AT\r\r\nOK\r\n\r\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        PendingInput.clear();
        const QString cap = files.path(QStringLiteral("once%1.txt").arg(++n));
        const QByteArray s = "CAPTURE \"" + cap.toLatin1() + "\"\r\nSEND \"AT^M\"\r\n" + c.steps + "END\r\n";
        EXPECT_RUN(run(s), ScriptCompleted, 0, "");
        QFile f(cap);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), c.file) << c.what;
    }
}

TEST_F(ScriptModem, UploadNeedsAProtocolAndAFile)
{
    startModem();
    ASSERT_TRUE(comm->setXferProtocol(5));
    const QString file = files.write("data", QStringLiteral("up.txt"));
    const QByteArray up = "UPLOAD \"" + file.toLatin1() + "\"\r\nEND\r\n";
    // Before any PROTOCOL line: 5109, though the control has a protocol.
    EXPECT_RUN(run(up), ScriptNoProtocol, 1, "UPLOAD \"" + file.toLatin1() + "\"");
    // A file that does not exist.
    const ScriptRun r = run("PROTOCOL \"ZMODEM\"\r\nUPLOAD \"" + files.path(QStringLiteral("none.txt")).toLatin1() +
                            "\"\r\nEND\r\n");
    EXPECT_EQ(r.result, ScriptInvalidTransferFile);
    EXPECT_EQ(r.line, 2);
    // Kermit and B+ leave the file check to the control: a send it refuses
    // (no such file, or no name for Kermit) ends the run at the UPLOAD line.
    const QByteArray missing = files.path(QStringLiteral("none.txt")).toLatin1();
    const struct { const char* protocol; QByteArray upload; } refused[] = {
        {"KERMIT", "UPLOAD \"" + missing + "\""},
        {"COMPUSERVE", "UPLOAD \"" + missing + "\""},
        {"KERMIT", "UPLOAD \"\""},
    };
    for (const auto& c : refused) {
        const ScriptRun k = run("PROTOCOL \"" + QByteArray(c.protocol) + "\"\r\n" + c.upload + "\r\nEND\r\n");
        EXPECT_EQ(k.result, ScriptInvalidTransferFile) << c.protocol << " " << k;
        EXPECT_EQ(k.line, 2) << c.protocol << " " << k;
        EXPECT_FALSE(comm->XferActive());
    }
}

TEST_F(ScriptModem, XmodemDownloadCreatesTheFileAndEscEndsTheRun)
{
    startModem();
    // DOWNLOAD needs no PROTOCOL line; an Xmodem receive creates its file
    // before the transfer starts. Nothing sends: Esc while the transfer is
    // starting ends the run.
    ASSERT_TRUE(comm->setXferProtocol(1));
    const QString down = files.path(QStringLiteral("down.bin"));
    escAfter(500);
    QElapsedTimer t;
    t.start();
    const ScriptRun r = run("TIMEOUT 1\r\nDOWNLOAD \"" + down.toLatin1() + "\"\r\nPAUSE 1\r\nEND\r\n");
    EXPECT_EQ(r.result, CanceledByUser) << r;
    EXPECT_TRUE(QFile::exists(down));
    EXPECT_LT(t.elapsed(), 10000);
    // A file that cannot be created.
    const ScriptRun bad = run("DOWNLOAD \"" + files.path(QStringLiteral("no/dir/x.bin")).toLatin1() + "\"\r\nEND\r\n");
    EXPECT_EQ(bad.result, ScriptInvalidTransferFile) << bad;
}

TEST_F(ScriptModem, PlainTextUpload)
{
    startModem();
    const QString file = files.write("AT\r\n", QStringLiteral("cmds.txt"));
    EXPECT_RUN(run("PROTOCOL \"ASCII\"\r\nUPLOAD \"" + file.toLatin1() + "\"\r\nTIMEOUT 5\r\nWAITFOR \"OK\"\r\nEND\r\n"),
               ScriptCompleted, 0, "");
    EXPECT_TRUE(WaitUntil([&] { return modemCommands().contains(QStringLiteral("AT")); }, 5000));
    EXPECT_TRUE(statuses.contains(QStringLiteral("Script: Uploading ") + file));
}

TEST_F(ScriptModem, LoginCallWithoutTransfer)
{
    startModem(QString::fromLatin1(kService));
    const QByteArray script =
        "' login to the data service\r\n"
        "TIMEOUT 10\r\n"
        "ON_TIMEOUT_GOTO TIMEOUT\r\n"
        "DIAL \"5551234\", 20\r\n"
        "WAITFOR \"Account:\"\r\n"
        "SEND \"1234^M\"\r\n"
        "WAITFOR \"Password:\"\r\n"
        "SEND \"secret^M\"\r\n"
        "WAITFOR \"File:\"\r\n"
        "HANGUP\r\n"
        "END\r\n"
        ":TIMEOUT\r\n"
        "HANGUP\r\n"
        "END\r\n";
    EXPECT_RUN(run(script), ScriptCompleted, 0, "");
    EXPECT_TRUE(sim.hasReport(QStringLiteral("LOGIN ok")));

    // A wrong password: no "File:" prompt, the wait times out and the run
    // takes the ON_TIMEOUT_GOTO branch. The service hangs up, so the HANGUP
    // there finds no call (302) and stops at that line.
    QByteArray wrong = script;
    wrong.replace("secret", "guess");
    wrong.replace("TIMEOUT 10", "TIMEOUT 3");
    EXPECT_RUN(run(wrong), ModemNotOnline, 13, "HANGUP");
    EXPECT_TRUE(sim.hasReport(QStringLiteral("LOGIN refused")));
}

}  // namespace

namespace {

const char* kSilentCall = R"({"numbers":{"1":{"delay":0.05,"connect":"CONNECT 9600","service":false}}})";

// Nothing comes from the far side: the wait gives the transfer a minute to
// get a file under way, then cancels it, and the run goes on.
TEST_F(ScriptModem, DownloadThatNeverStartsIsGivenUp)
{
    startModem(QString::fromLatin1(kSilentCall));
    QElapsedTimer t;
    t.start();
    const ScriptRun r0 = run("TIMEOUT 10\r\nDIAL \"1\"\r\n");
    ASSERT_TRUE(comm->CDHolding()) << r0;
    fastClock(30);
    const float start = EngineClock::Now();
    EXPECT_RUN(run("PROTOCOL \"ZMODEM\"\r\nDOWNLOAD \"\"\r\nEND\r\n"), ScriptCompleted, 0, "");
    EXPECT_GE(clockSince(start), 60.0);
    EXPECT_LT(t.elapsed(), 30000);
    EXPECT_FALSE(comm->XferActive());
    EXPECT_EQ(comm->XferStatus(), -1);

    // A script whose TIMEOUT is longer than a minute gives the service that
    // long to start sending.
    const float start2 = EngineClock::Now();
    EXPECT_RUN(run("TIMEOUT 150\r\nPROTOCOL \"ZMODEM\"\r\nDOWNLOAD \"\"\r\nEND\r\n"), ScriptCompleted, 0, "");
    EXPECT_GE(clockSince(start2), 150.0);
    EXPECT_LT(clockSince(start2), 170.0);
    EXPECT_LT(t.elapsed(), 60000);
    EXPECT_EQ(comm->XferStatus(), -1);
}

// Esc while the transfer is starting: the transfer is cancelled and the run
// ends with -102 at the next line, about 2 seconds later.
TEST_F(ScriptModem, EscWhileAZmodemDownloadStarts)
{
    startModem(QString::fromLatin1(kSilentCall));
    const ScriptRun r0 = run("TIMEOUT 10\r\nDIAL \"1\"\r\n");
    ASSERT_TRUE(comm->CDHolding()) << r0;
    escAfter(500);
    QElapsedTimer t;
    t.start();
    EXPECT_RUN(run("PROTOCOL \"ZMODEM\"\r\nDOWNLOAD \"\"\r\nEND\r\n"), CanceledByUser, 3, "END");
    EXPECT_GE(t.elapsed(), 2000);
    EXPECT_LT(t.elapsed(), 15000);
    EXPECT_FALSE(comm->XferActive());
}

// The program shutting down while a Zmodem download starts: the transfer
// is cancelled and the run ends at once, without the 2-second steps that
// follow an Esc.
TEST_F(ScriptModem, ShutDownWhileAZmodemDownloadStartsEndsTheRunAtOnce)
{
    startModem(QString::fromLatin1(kSilentCall));
    const ScriptRun r0 = run("TIMEOUT 10\r\nDIAL \"1\"\r\n");
    ASSERT_TRUE(comm->CDHolding()) << r0;
    QElapsedTimer sinceShutDown;
    QTimer::singleShot(500, [&] {
        ShuttingDown = true;
        sinceShutDown.start();
    });
    EXPECT_RUN(run("PROTOCOL \"ZMODEM\"\r\nDOWNLOAD \"\"\r\nPAUSE 60\r\nEND\r\n"), CanceledByUser, 3, "PAUSE 60");
    ASSERT_TRUE(sinceShutDown.isValid());
    EXPECT_LT(sinceShutDown.elapsed(), 1500);
    EXPECT_TRUE(WaitUntil([&] { return !comm->XferActive(); }, 10000));
}

}  // namespace

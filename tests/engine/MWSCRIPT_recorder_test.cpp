// The script recorder: the written file from recorded steps, starting and
// stopping, and a recording against the simulated modem played back.
#include "script/ScriptTestKit.h"
#include "support/EngineFixture.h"

#include "MWMODEM1.h"
#include "TestEnv.h"

using namespace RodezOdaz;
using namespace MWSCRIPT;

namespace {

using Steps = QList<QPair<QString, QString>>;

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

const QByteArray kHead = "PORT 1\r\nTIMEOUT 60\r\nON_TIMEOUT_GOTO :TIMEOUT\r\n";
const QByteArray kTail = ":TIMEOUT\r\nEND\r\n";

Steps start()
{
    return Steps{{"PORT", "1"}, {"TIMEOUT", "60"}, {"ON_TIMEOUT_GOTO", ":TIMEOUT"}};
}

TEST(ScriptRecorder, WrittenFiles)
{
    struct Case {
        const char* what;
        Steps steps;
        QByteArray body;
    };
    const Case cases[] = {
        {"no user action", {}, ""},
        {"echo removed, the rest kept",
         {{"OUT", "at"}, {"OUT", "dt"}, {"IN", "ATDT\r\nCONNECT"}},
         "SEND \"atdt\"\r\nWAITFOR \"^M^JCONNECT\"\r\n"},
        {"a received piece that was only the echo is dropped and the typing joins",
         {{"OUT", "ab"}, {"IN", "AB"}, {"OUT", "cd"}, {"IN", "CD"}, {"IN", "OK\r\n"}},
         "SEND \"abcd\"\r\nWAITFOR \"OK^M^J\"\r\n"},
        {"received pieces joined and cut to their last 10 characters",
         {{"IN", "Welcome to the "}, {"IN", "service\r\n"}, {"IN", "Account: "}},
         "WAITFOR \"^JAccount: \"\r\n"},
        {"dial with and without a count, settings, hang-up, quoting",
         {{"SETTINGS", "2400,N,8,1"}, {"DIAL", "5551234, 3"}, {"DIAL", "5551234"}, {"HANGUP", ""},
          {"PROTOCOL", "ZMODEM"}, {"DOWNLOAD", ""}, {"UPLOAD", "/TMP/A.TXT"}, {"CAPTURE", "cap.txt"},
          {"CLOSECAPTURE", ""}, {"SEND", "ATZ\r"}},
         "SETTINGS \"2400,N,8,1\"\r\nDIAL \"5551234\", 3\r\nDIAL \"5551234\"\r\nHANGUP \r\n"
         "PROTOCOL \"ZMODEM\"\r\nDOWNLOAD \"\"\r\nUPLOAD \"/TMP/A.TXT\"\r\nCAPTURE \"cap.txt\"\r\n"
         "CLOSECAPTURE \r\nSEND \"ATZ^M\"\r\n"},
        {"a count recorded straight after the comma gets its blank",
         {{"DIAL", "5551234,3"}, {"DIAL", "9,1234,12"}},
         "DIAL \"5551234\", 3\r\nDIAL \"9,1234\", 12\r\n"},
        {"a host-mode wait is written as it stands", {{"WAITFORCALL", ""}}, "WAITFORCALL \r\n"},
        {"a double quote is written unchanged", {{"IN", "say \"hi\""}}, "WAITFOR \"say \"hi\"\"\r\n"},
        {"steps with an empty command are dropped", {{"", "x"}, {"IN", "a"}, {"", "y"}, {"IN", "b"}},
         "WAITFOR \"ab\"\r\n"},
        {"a modem command is echo too", {{"SEND", "ATH\r"}, {"IN", "ATH\r\r\nOK\r\n"}},
         "SEND \"ATH^M\"\r\nWAITFOR \"^M^JOK^M^J\"\r\n"},
        {"runs are broken by other steps", {{"OUT", "a"}, {"HANGUP", ""}, {"OUT", "b"}},
         "SEND \"a\"\r\nHANGUP \r\nSEND \"b\"\r\n"},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        RecordedSteps = start() + c.steps;
        RecordTrimLength = 10;
        const QString path = dir.filePath(QStringLiteral("rec.scr"));
        ASSERT_TRUE(WriteRecordedScript(path)) << c.what;
        EXPECT_EQ(readAll(path), kHead + c.body + kTail) << c.what;
    }
    // Trim length 0 keeps the whole text.
    RecordedSteps = start() + Steps{{"IN", "Welcome to the service"}};
    RecordTrimLength = 0;
    const QString path = dir.filePath(QStringLiteral("rec.scr"));
    ASSERT_TRUE(WriteRecordedScript(path));
    EXPECT_EQ(readAll(path), kHead + "WAITFOR \"Welcome to the service\"\r\n" + kTail);
    RecordedSteps.clear();
}

TEST(ScriptRecorder, StartAndStopAnUnwritableFile)
{
    BoxAnswers boxes;
    RecordedSteps.clear();
    Recording = 0;
    CommControl comm;
    comm.setTag(QStringLiteral("PortOne"));
    comm.setAutoProcess(1);
    comm.setRThreshold(0);
    QTemporaryDir dir;
    QString name = dir.filePath(QStringLiteral("no/such/dir/rec.scr"));
    ScriptRecord(&comm, name, 10);
    EXPECT_EQ(Recording, True16);
    EXPECT_EQ(RecordedSteps, (Steps{{"PORT", QString::number(comm.CommPort())}, {"TIMEOUT", "60"},
                                    {"ON_TIMEOUT_GOTO", ":TIMEOUT"}}));
    EXPECT_EQ(comm.AutoProcess(), 0);
    EXPECT_EQ(comm.RThreshold(), 1);
    RecordIn(QStringLiteral("x"));
    RecordOut(QStringLiteral("y"));
    EXPECT_EQ(RecordedSteps.size(), 5);

    QString none;
    ScriptRecord(&comm, none, 10);
    EXPECT_EQ(Recording, 0);
    EXPECT_EQ(comm.AutoProcess(), 1);
    EXPECT_EQ(comm.RThreshold(), 0);
    // The user is told that the file could not be written.
    ASSERT_EQ(boxes.asked().size(), 1);
    EXPECT_TRUE(boxes.lastPrompt().contains(name)) << boxes.lastPrompt().toStdString();
    // Not recording: nothing is added.
    RecordIn(QStringLiteral("z"));
    EXPECT_EQ(RecordedSteps.size(), 5);
    RecordedSteps.clear();
}

class RecorderModem : public EngineFixture {};

// Records a short session as the main window would feed it (typed text to
// the port and to RecordOut, received text to RecordIn), writes the script
// and plays it back against the same simulator: it completes.
TEST_F(RecorderModem, RecordedSessionPlaysBack)
{
    startModem(QStringLiteral(R"({"numbers":{"5551234":{"delay":0.05,"connect":"CONNECT 9600","service":true}},
      "service":{"banner":"\r\nWelcome\r\n","login":[{"prompt":"Account: ","expect":"1234"}],
        "request_prompt":"File: ","files":{},"protocol":"none","after_transfer":"prompt"}})"));
    QTemporaryDir dir;
    QString name = dir.filePath(QStringLiteral("rec.scr"));
    ScriptRecord(comm.get(), name, 10);
    ASSERT_EQ(Recording, True16);

    // What the main window's communications event passes on: every piece
    // received while the session runs.
    QObject::connect(comm.get(), &CommControl::OnComm, comm.get(), [this] {
        if (comm->CommEvent() == CommControl::comEvReceive && comm->InBufferCount() > 0)
            RecordIn(comm->Input());
    });
    auto receiveUntil = [&](const QString& text) {
        QString got;
        WaitUntil([&] {
            if (comm->InBufferCount() > 0)
                RecordIn(comm->Input());
            got = RecordedSteps.isEmpty() ? QString() : RecordedSteps.last().second;
            QString all;
            for (int i = RecordedSteps.size() - 1; i >= 0 && RecordedSteps[i].first == QLatin1String("IN"); --i)
                all.prepend(RecordedSteps[i].second);
            return all.contains(text);
        }, 5000);
    };
    auto type = [&](const QString& text) {
        for (const QChar ch : text) {
            RecordOut(QString(ch));
            comm->setOutput(QString(ch));
        }
    };

    Int16 response = 0;
    std::int32_t speed = 0, carrier = 0;
    QString connectText;
    MWMODEM1::PlaceCall(comm.get(), QStringLiteral("5551234"), 2, 10, response, speed, carrier, connectText);
    ASSERT_EQ(response, MWMODEM1::RespConnect);
    receiveUntil(QStringLiteral("Account: "));
    type(QStringLiteral("1234\r"));
    receiveUntil(QStringLiteral("File: "));
    MWMODEM1::HangUp(comm.get(), 2, true);
    ASSERT_EQ(GetLastResult(), ModemDisconnected);

    QString stop;
    ScriptRecord(comm.get(), stop, 10);
    ASSERT_EQ(Recording, 0);
    const QByteArray written = readAll(name);
    EXPECT_TRUE(written.startsWith("PORT " + QByteArray::number(comm->CommPort()) + "\r\nTIMEOUT 60\r\n")) << written.toStdString();
    EXPECT_TRUE(written.contains("DIAL \"5551234\", ")) << written.toStdString();
    EXPECT_TRUE(written.contains("SEND \"1234^M\"")) << written.toStdString();
    EXPECT_TRUE(written.contains("WAITFOR \"")) << written.toStdString();
    EXPECT_TRUE(written.endsWith(":TIMEOUT\r\nEND\r\n"));

    // Played back on the same simulator: the run completes.
    EXPECT_TRUE(comm->PortOpen());
    const ScriptRun r = ScriptFiles::runFile(comm.get(), name);
    EXPECT_EQ(r.result, ScriptCompleted) << r << "\n" << written.toStdString();
    EXPECT_EQ(r.line, 0) << r;
    EXPECT_EQ(sim.reports().filter(QStringLiteral("LOGIN ok")).size(), 2);
}

}  // namespace

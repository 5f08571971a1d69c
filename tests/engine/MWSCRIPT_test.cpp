// The script language without a modem: keywords, arguments, variables,
// InStrLast, the loader, labels and the commands that need no open port.
#include "script/ScriptTestKit.h"

#include "CommaLocale.h"
#include "StatusSink.h"
#include "TestEnv.h"

#include <QElapsedTimer>
#include <QTimer>

using namespace RodezOdaz;
using namespace MWSCRIPT;

namespace {

class Script : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetLastResult(0);
        CancelRequested = 0;
        ShuttingDown = false;
        EchoReceived = 0;
        Recording = 0;
        ScriptVariables.clear();
        ScriptLabels.clear();
        comm.setTag(QStringLiteral("PortOne"));
        StatusSink::SetWriter([this](const QString& t) { statuses << t; });
    }
    void TearDown() override
    {
        ShuttingDown = false;
        StatusSink::SetWriter({});
        SetStopHandler(nullptr);
    }
    ScriptRun run(const char* text) { return files.run(&comm, QByteArray(text)); }

    CommControl comm;
    ScriptFiles files;
    QStringList statuses;
};

TEST(ScriptKeywords, CodesByKeyword)
{
    struct Case { const char* line; int code; };
    const Case cases[] = {
        {"PORT 1", 5000}, {"SETTINGS \"2400,N,8,1\"", 5001}, {"DIAL \"555\"", 5002}, {"TIMEOUT 5", 5003},
        {"WAITFOR \"x\"", 5004}, {"SEND \"x\"", 5005}, {"HANGUP", 5006}, {"PROTOCOL \"ZMODEM\"", 5007},
        {"UPLOAD \"a\"", 5008}, {"DOWNLOAD \"a\"", 5009}, {"PAUSE 1", 5010}, {"STOP", 5011}, {"END", 5012},
        {"INPUT \"a\", b", 5013}, {"CAPTURE \"f\"", 5014}, {"CLOSECAPTURE", 5015},
        {"ON_TIMEOUT_GOTO :x", 5017},
        // any case
        {"end", 5012}, {"eNd", 5012}, {"hangup", 5006}, {"Waitfor \"x\"", 5004},
        // a tab ends the keyword when the line has no blank and the tab is not first
        {"SEND\t\"x\"", 5005}, {"SEND\t\"a b\"", -1}, {"\tSEND", -1},
        // the keyword must match whole
        {"ENDE", -1}, {"EN", -1}, {"SEND\"x\"", -1}, {"WAITFORCALL", -1}, {"", -1}, {" END", -1},
        {";comment", -1}, {"REM x", -1},
    };
    for (const Case& c : cases) {
        const auto code = ScriptCommandCode(QString::fromLatin1(c.line));
        if (c.code < 0)
            EXPECT_FALSE(code.has_value()) << c.line;
        else
            EXPECT_EQ(code.value_or(0), c.code) << c.line;
    }
}

// What a SEND line sends never shows where a line is shown; other lines
// show as they are.
TEST(ScriptKeywords, ShownLineLeavesOutWhatASendSends)
{
    struct Case { const char* line; const char* shown; };
    const Case cases[] = {
        {"SEND \"my-secret-pw\"", "SEND ********"}, {"send \"pw^M\"", "send ********"},
        {"SEND pw", "SEND ********"}, {"SEND", "SEND ********"}, {"  SEND \"pw\"  ", "SEND ********"},
        // lines the run refuses as no keyword
        {"SEND\t\"a b\"", "SEND ********"}, {"SEND\"pw\"", "SEND ********"}, {"\tSEND \"pw\"", "SEND ********"},
        // other lines
        {"SENDER \"x\"", "SENDER \"x\""}, {"SEND_1", "SEND_1"}, {"WAITFOR \"SEND\"", "WAITFOR \"SEND\""},
        {"HANGUP", "HANGUP"}, {"DIAL \"5551234\"", "DIAL \"5551234\""}, {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShownLine(QString::fromLatin1(c.line)), QString::fromLatin1(c.shown)) << c.line;
}

TEST(ScriptKeywords, InStrLast)
{
    struct Case { int start; const char* text; const char* search; int pos; };
    const Case cases[] = {
        {1, "5551234,3", ",", 8}, {1, "a,b,c", ",", 4}, {4, "a,b,c", ",", 4}, {5, "a,b,c", ",", 0},
        {1, "abc", ",", 0}, {1, "", ",", 0}, {1, "abab", "ab", 3}, {2, "\"5,55\",3", ",", 7},
    };
    for (const Case& c : cases) {
        std::int16_t start = static_cast<std::int16_t>(c.start);
        EXPECT_EQ(InStrLast(start, QString::fromLatin1(c.text), QString::fromLatin1(c.search)), c.pos)
            << c.text << " from " << c.start;
    }
}

TEST(ScriptArguments, QuotedTextCaretsAndVariables)
{
    ScriptVariables.clear();
    struct Case { const char* arg; const char* result; };
    const Case cases[] = {
        {" \"hello\"", "hello"},
        {" before \"in side\" after", "in side"},
        {" \"no end", "no end"},
        {" only at end\"", "only at end\""},
        {" \"a~b\"", "a b"},               // "~" becomes a blank, also inside quotes
        {" \"ATDT^M\"", "ATDT\r"},         // caret notation converted
        {"\t\"tab\"  \t", "tab"},
        {" \"\"", ""},
    };
    for (const Case& c : cases) {
        QString arg = QString::fromLatin1(c.arg);
        const QString r = GetScriptArgument(arg);
        EXPECT_EQ(r, QString::fromLatin1(c.result)) << c.arg;
        EXPECT_EQ(arg, r) << "written back: " << c.arg;
    }
    EXPECT_TRUE(ScriptVariables.isEmpty());

    // Unquoted: a variable, "XXX" and its index while it has no value.
    QString a = QStringLiteral(" user ");
    EXPECT_EQ(GetScriptArgument(a), QStringLiteral("XXX1"));
    QString b = QStringLiteral("pw");
    EXPECT_EQ(GetScriptArgument(b), QStringLiteral("XXX2"));
    QString c = QStringLiteral("USER");  // names compare exactly, case included
    EXPECT_EQ(GetScriptArgument(c), QStringLiteral("XXX3"));
    EXPECT_EQ(GetScriptVariable(QStringLiteral("user")), 1);
    EXPECT_EQ(GetScriptVariable(QStringLiteral("pw")), 2);
    ASSERT_EQ(ScriptVariables.size(), 3);
    ScriptVariables[0].second = QStringLiteral("ME^M");
    QString d = QStringLiteral("user");
    EXPECT_EQ(GetScriptArgument(d), QStringLiteral("ME\r"));
    ScriptVariables.clear();
}

TEST(ScriptArguments, LeadingNumber)
{
    struct Case { const char* text; double value; };
    const Case cases[] = {
        {"  42", 42}, {" 0.5", 0.5}, {" -1", -1}, {" 3abc", 3}, {" abc", 0}, {"", 0}, {" 1.5.6", 1.5},
        {" .25", 0.25}, {" 1e2", 100}, {" 2,5", 2}, {"\t7", 7},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(LeadingNumber(QString::fromLatin1(c.text)), c.value) << c.text;
    // The same on a desktop whose numbers have a decimal comma: the point
    // stays the decimal point (a script's PAUSE .5, a stored font size).
    CommaLocale comma;
    if (!comma.active())
        GTEST_SKIP() << comma.why().toStdString();
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(LeadingNumber(QString::fromLatin1(c.text)), c.value) << c.text << " (decimal comma)";
}

TEST_F(Script, ControlThatCannotBeReadAndMissingFile)
{
    std::int16_t line = 7;
    QString text = QStringLiteral("kept");
    QString name = files.write("END\r\n");
    RunScript(nullptr, name, line, text);
    EXPECT_EQ(GetLastResult(), ControlNotAccessible);
    EXPECT_EQ(line, 7);
    EXPECT_EQ(text, QStringLiteral("kept"));

    QString missing = files.path(QStringLiteral("nothere.scr"));
    RunScript(&comm, missing, line, text);
    EXPECT_EQ(GetLastResult(), ScriptInvalidFilename);
    EXPECT_EQ(line, 7);
    EXPECT_EQ(text, QStringLiteral("kept"));
    EXPECT_EQ(ActiveComm, &comm);
}

TEST_F(Script, EndInAnyCaseCompletes)
{
    EXPECT_RUN(run("TIMEOUT 5\r\nend\r\nBOGUS\r\n"), ScriptCompleted, 0, "");
    EXPECT_RUN(run("eNd\r\n"), ScriptCompleted, 0, "");
    EXPECT_EQ(ScriptRunning, 0);
}

TEST_F(Script, LineNumbersCountEmptyLinesAndTheEmptyLastLineIsDropped)
{
    // An unknown keyword stops with 5106 at its own line, counted with the empty lines.
    EXPECT_RUN(run("TIMEOUT 5\r\n\r\n   \r\nBOGUS line  \r\n"), ScriptSyntaxError, 4, "BOGUS line");
    // Past the last line: length + 1 and the last line's text. The file's
    // empty last line is dropped, the other empty lines stay.
    EXPECT_RUN(run("TIMEOUT 5\r\n\r\n"), 0, 2, "TIMEOUT 5");
    EXPECT_RUN(run("TIMEOUT 5\r\n\r\n\r\n"), 0, 3, "");
    EXPECT_RUN(run("TIMEOUT 5\r\n' last\r\n"), 0, 3, "' last");
    EXPECT_RUN(run("TIMEOUT 5"), 0, 2, "TIMEOUT 5");
    // Lines ended by LF alone read the same.
    EXPECT_RUN(run("TIMEOUT 5\n\nBOGUS\n"), ScriptSyntaxError, 3, "BOGUS");
}

TEST_F(Script, EmptyFileRunsNoLine)
{
    EXPECT_RUN(run(""), 0, 1, "");
    EXPECT_RUN(run("\r\n"), 0, 1, "");
    EXPECT_EQ(ScriptRunning, 0);
}

TEST_F(Script, CommentsAndSemicolons)
{
    // A comment line is skipped; a comment after a command is cut off.
    EXPECT_RUN(run("' comment\r\nTIMEOUT 5 ' five\r\nEND ' done\r\n"), ScriptCompleted, 0, "");
    // A semicolon is ordinary text: a line that begins with it is no command.
    EXPECT_RUN(run("TIMEOUT 5\r\n; comment\r\nEND\r\n"), ScriptSyntaxError, 2, "; comment");
    // The keyword "TIMEOUT;" is not TIMEOUT.
    EXPECT_RUN(run("TIMEOUT; 5\r\nEND\r\n"), ScriptSyntaxError, 1, "TIMEOUT; 5");
}

TEST_F(Script, NumbersBeyondSixteenBitsAreRefused)
{
    EXPECT_RUN(run("TIMEOUT 32767\r\nTIMEOUT 40000\r\n"), ScriptSyntaxError, 2, "TIMEOUT 40000");
    EXPECT_RUN(run("TIMEOUT -32768\r\nTIMEOUT -32769\r\n"), ScriptSyntaxError, 2, "TIMEOUT -32769");
    EXPECT_RUN(run("PORT 70000\r\n"), ScriptSyntaxError, 1, "PORT 70000");
    EXPECT_RUN(run("PAUSE 1e999\r\n"), ScriptSyntaxError, 1, "PAUSE 1e999");
}

TEST_F(Script, TooManyLinesAreRefused)
{
    QByteArray big;
    big.reserve(32767 * 11);
    for (int i = 0; i < 32767; ++i)
        big += "TIMEOUT 1\r\n";
    EXPECT_RUN(files.run(&comm, big), ScriptSyntaxError, 1, "TIMEOUT 1");
    // One line fewer runs to its end.
    big.chop(11);
    EXPECT_RUN(files.run(&comm, big), 0, 32767, "TIMEOUT 1");
}

TEST_F(Script, PortZeroAndNoNumber)
{
    EXPECT_RUN(run("PORT 0\r\n"), ScriptInvalidPort, 1, "PORT 0");
    EXPECT_RUN(run("PORT COM\r\n"), ScriptInvalidPort, 1, "PORT COM");
    // No argument: nothing happens.
    EXPECT_RUN(run("PORT\r\nEND\r\n"), ScriptCompleted, 0, "");
}

TEST_F(Script, SettingsChangedKeptAndRefused)
{
    ASSERT_TRUE(comm.setSettings(QStringLiteral("2400,N,8,1")));
    statuses.clear();
    EXPECT_RUN(run("SETTINGS \"2400,N,8,1\"\r\nEND\r\n"), ScriptCompleted, 0, "");
    EXPECT_TRUE(statuses.contains(QStringLiteral("Script: Port is set at 2400,N,8,1"))) << statuses.join('|').toStdString();
    EXPECT_RUN(run("SETTINGS \"9600,E,7,1\"\r\nEND\r\n"), ScriptCompleted, 0, "");
    EXPECT_EQ(comm.Settings(), QStringLiteral("9600,E,7,1"));
    EXPECT_RUN(run("SETTINGS \"12,Q,8,1\"\r\nEND\r\n"), ScriptInvalidSettings, 1, "SETTINGS \"12,Q,8,1\"");
    EXPECT_EQ(comm.Settings(), QStringLiteral("9600,E,7,1"));
    // Without an argument: the status names the run's last settings text (none).
    statuses.clear();
    EXPECT_RUN(run("SETTINGS\r\nEND\r\n"), ScriptCompleted, 0, "");
    EXPECT_TRUE(statuses.contains(QStringLiteral("Script: Port is set at "))) << statuses.join('|').toStdString();
}

TEST_F(Script, ProtocolNamesAndQuoting)
{
    EXPECT_RUN(run("PROTOCOL ZMODEM\r\nEND\r\n"), ScriptInvalidProtocol, 1, "PROTOCOL ZMODEM");
    EXPECT_RUN(run("PROTOCOL \"zmodem\"\r\nEND\r\n"), ScriptCompleted, 0, "");
    EXPECT_EQ(comm.XferProtocol(), 5);
    EXPECT_RUN(run("PROTOCOL  \"Kermit\"  \r\nEND\r\n"), ScriptCompleted, 0, "");
    EXPECT_EQ(comm.XferProtocol(), 6);
    // Blanks inside the quotes stay part of the name.
    EXPECT_RUN(run("PROTOCOL \" KERMIT\"\r\n"), ScriptInvalidProtocol, 1, "PROTOCOL \" KERMIT\"");
    EXPECT_RUN(run("PROTOCOL \"ASCII\"\r\nEND\r\n"), ScriptCompleted, 0, "");
    EXPECT_EQ(comm.XferProtocol(), 6);  // plain text leaves the control's protocol
    EXPECT_RUN(run("PROTOCOL \"XMODEM\"\r\n"), ScriptInvalidProtocol, 1, "PROTOCOL \"XMODEM\"");
    EXPECT_RUN(run("PROTOCOL\r\nEND\r\n"), ScriptCompleted, 0, "");
    const char* names[] = {"XMODEM-CHECKSUM", "XMODEM-CRC", "XMODEM-1K", "YMODEM-BATCH",
                           "YMODEM-G", "ZMODEM", "KERMIT", "COMPUSERVE"};
    for (int i = 0; i < 8; ++i) {
        const QByteArray s = QByteArray("PROTOCOL \"") + names[i] + "\"\r\nEND\r\n";
        EXPECT_RUN(files.run(&comm, s), ScriptCompleted, 0, "");
        EXPECT_EQ(comm.XferProtocol(), i) << names[i];
    }
}

TEST_F(Script, PortCheckOnClosedPort)
{
    const char* lines[] = {"DIAL \"5551234\"", "WAITFOR \"x\"", "SEND \"x\"", "HANGUP", "CAPTURE \"c.txt\"",
                           "UPLOAD \"u.txt\"", "DOWNLOAD \"d.txt\"", "WAITFOR", "DIAL"};
    for (const char* l : lines) {
        const QByteArray s = QByteArray("TIMEOUT 1\r\n") + l + "\r\nEND\r\n";
        const ScriptRun r = files.run(&comm, s);
        EXPECT_EQ(r.result, PortNotOpen) << l;
        EXPECT_EQ(r.line, 2) << l;
        EXPECT_EQ(r.text, QString::fromLatin1(l));
    }
    // The commands that need no port.
    EXPECT_RUN(run("TIMEOUT 1\r\nPAUSE 0\r\nON_TIMEOUT_GOTO X\r\nCLOSECAPTURE\r\nEND\r\n"), ScriptCompleted, 0, "");
}

TEST_F(Script, PauseValues)
{
    QElapsedTimer t;
    t.start();
    EXPECT_RUN(run("PAUSE 0\r\nPAUSE -1\r\nPAUSE\r\nPAUSE abc\r\nEND\r\n"), ScriptCompleted, 0, "");
    EXPECT_LT(t.elapsed(), 300);
    t.restart();
    EXPECT_RUN(run("PAUSE 0.5\r\nEND\r\n"), ScriptCompleted, 0, "");
    EXPECT_GE(t.elapsed(), 450);
    EXPECT_LT(t.elapsed(), 2000);
}

TEST_F(Script, EscDuringPauseTakesEffectAtTheNextLine)
{
    QTimer::singleShot(100, [] { CancelRequested = True16; });
    QElapsedTimer t;
    t.start();
    EXPECT_RUN(run("PAUSE 0.6\r\nEND\r\n"), CanceledByUser, 2, "END");
    EXPECT_GE(t.elapsed(), 550);  // the pause does not look at the request
    EXPECT_EQ(CancelRequested, True16);  // left set for the engine's next wait
}

// A pause does not look at Esc, but a program that shuts down does not sit
// it out: the run ends at the next line.
TEST_F(Script, ShutDownEndsAPauseAndTheRun)
{
    QTimer::singleShot(100, [] { ShuttingDown = true; });
    QElapsedTimer t;
    t.start();
    EXPECT_RUN(run("PAUSE 60\r\nEND\r\n"), CanceledByUser, 2, "END");
    EXPECT_LT(t.elapsed(), 10000);
    ShuttingDown = false;
}

TEST_F(Script, EscTypedBeforeTheRunIsForgotten)
{
    CancelRequested = True16;
    EXPECT_RUN(run("TIMEOUT 1\r\nEND\r\n"), ScriptCompleted, 0, "");
}

TEST_F(Script, InputRules)
{
    BoxAnswers boxes;
    // No argument, no comma, a one-letter name straight after the comma.
    EXPECT_RUN(run("INPUT\r\n"), ScriptSyntaxError, 1, "INPUT");
    EXPECT_RUN(run("INPUT \"Name\"\r\n"), ScriptSyntaxError, 1, "INPUT \"Name\"");
    EXPECT_RUN(run("INPUT \"Name\",v\r\n"), ScriptSyntaxError, 1, "INPUT \"Name\",v");
    EXPECT_TRUE(boxes.asked().isEmpty());
    // After a comma and a blank it is taken; a second INPUT of it is refused.
    boxes.input(QStringLiteral("zmodem"));
    EXPECT_RUN(files.run(&comm, "INPUT \"Protocol?\", v\r\nINPUT \"Again?\", v\r\n", QStringLiteral("login.scr")),
               ScriptSyntaxError, 2, "INPUT \"Again?\", v");
    ASSERT_EQ(boxes.asked().size(), 1);
    EXPECT_EQ(boxes.asked()[0].kind, MsgBox::Request::Input);
    EXPECT_EQ(boxes.asked()[0].prompt, QStringLiteral("Protocol?"));
    EXPECT_EQ(boxes.asked()[0].title, files.path(QStringLiteral("login.scr")).toUpper());
    EXPECT_TRUE(ScriptVariables.isEmpty());
}

TEST_F(Script, StopEndsTheRunThroughTheShutDownHandler)
{
    static int calls;
    static std::int16_t runningAtStop;
    calls = 0;
    SetStopHandler([] {
        ++calls;
        runningAtStop = ScriptRunning;
    });
    EXPECT_RUN(run("TIMEOUT 1\r\nSTOP\r\nBOGUS\r\n"), 0, 2, "STOP");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(runningAtStop, 0);  // the run has closed before the program shuts down
}

TEST_F(Script, OnTimeoutGotoWithoutTimeoutIsHarmless)
{
    EXPECT_RUN(run("ON_TIMEOUT_GOTO NOWHERE\r\nEND\r\n"), ScriptCompleted, 0, "");
}

TEST_F(Script, ReceiveSettingsComeBack)
{
    comm.setAutoProcess(1);
    comm.setRThreshold(1);
    EXPECT_RUN(run("BOGUS\r\n"), ScriptSyntaxError, 1, "BOGUS");
    EXPECT_EQ(comm.AutoProcess(), 1);
    EXPECT_EQ(comm.RThreshold(), 1);
}

}  // namespace

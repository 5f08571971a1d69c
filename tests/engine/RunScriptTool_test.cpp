// End to end: the runscript tool runs a login script against the simulated
// modem and data service in its own process.
#include "SimModem.h"
#include "TestEnv.h"
#include "TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <array>
#include <iterator>

namespace {

struct ToolRun {
    int exitCode = -1;
    QStringList lines;  // standard output
    QString err;
};

ToolRun runTool(const QStringList& args, int timeoutMs = 60000)
{
    QProcess p;
    p.start(BinDir() + QStringLiteral("/runscript"), args);
    ToolRun r;
    if (!p.waitForStarted(10000))
        return r;
    p.closeWriteChannel();
    // The simulator lives in this process's event loop: keep it turning.
    WaitUntil([&] { return p.state() == QProcess::NotRunning; }, timeoutMs);
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(5000);
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.lines = QString::fromLatin1(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    r.err = QString::fromLatin1(p.readAllStandardError());
    return r;
}

QString serviceConfig(const QString& zipPath, const QString& protocol, const QString& after = QStringLiteral("prompt"))
{
    return QStringLiteral(R"({"numbers":{"5551234":{"busy":1,"delay":0.05,"connect":"CONNECT 9600","service":true}},
 "service":{"banner":"\r\nWelcome\r\n",
   "login":[{"prompt":"Account: ","expect":"1234"},{"prompt":"Password: ","expect":"secret","echo":false}],
   "refusal":"\r\nInvalid account or password.\r\n",
   "request_prompt":"File: ","files":{"NMBR.ZIP":"%1"},"protocol":"%2","start_delay":0.3,
   "after_transfer":"%3"}})")
        .arg(zipPath, protocol, after);
}

// The login script as the account set-up writes it from its template, with
// the archive request the retrieval puts in.
const char* kLogin =
    "' STORMEYE ONLINE login\r\n"
    "TIMEOUT 10\r\n"
    "ON_TIMEOUT_GOTO TIMEOUT\r\n"
    "DIAL \"5551234\", 20\r\n"
    "WAITFOR \"Account:\"\r\n"
    "SEND \"1234\"\r\n"
    "SEND \"^M\"\r\n"
    "WAITFOR \"Password:\"\r\n"
    "SEND \"secret\"\r\n"
    "SEND \"^M\"\r\n"
    "WAITFOR \"File:\"\r\n"
    "PROTOCOL \"ZMODEM\"\r\n"
    "SEND \"NMBR.ZIP^M\"\r\n"
    "DOWNLOAD \"\"\r\n"
    "HANGUP\r\n"
    "END\r\n"
    ":TIMEOUT\r\n"
    "HANGUP\r\n"
    "END\r\n";

class RunScriptTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SimModem::lineShimLoaded()) << "tests need LD_PRELOAD of libstormeye_tiocmshim.so";
        ASSERT_TRUE(QFile::exists(BinDir() + QStringLiteral("/runscript")));
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("down"))));
        // A real ZIP archive with the zip program: a text file and a file of
        // every byte value, compressed.
        QFile text(dir.filePath(QStringLiteral("storm.txt")));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        for (int i = 0; i < 2000; ++i)
            text.write(QByteArray("ADVISORY ") + QByteArray::number(i) + " 25.4N 71.2W 65KT\r\n");
        text.close();
        QFile bin(dir.filePath(QStringLiteral("grid.bin")));
        ASSERT_TRUE(bin.open(QIODevice::WriteOnly));
        QByteArray bytes;
        for (int i = 0; i < 40000; ++i)
            bytes += char((i * 7 + i / 251) & 0xff);
        bin.write(bytes);
        bin.close();
        zip = dir.filePath(QStringLiteral("NMBR.ZIP"));
        QProcess z;
        z.setWorkingDirectory(dir.path());
        z.start(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("NMBR.ZIP"), QStringLiteral("storm.txt"),
                                        QStringLiteral("grid.bin")});
        ASSERT_TRUE(z.waitForFinished(20000));
        ASSERT_EQ(z.exitCode(), 0);
        ASSERT_GT(QFileInfo(zip).size(), 1000);
    }
    static QByteArray readAll(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    QString writeScript(const QByteArray& text)
    {
        const QString path = dir.filePath(QStringLiteral("NMBR.scr"));
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(text);
        return path;
    }
    QStringList args(const QString& script) const
    {
        return {QStringLiteral("--port"), sim.device(), QStringLiteral("--settings"), QStringLiteral("9600,N,8,1"),
                QStringLiteral("--download-dir"), dir.filePath(QStringLiteral("down")), script};
    }
    QTemporaryDir dir;
    QString zip;
    SimModem sim;
};

// The whole call: dial with redials, log in, ask for the archive, receive
// it by Zmodem from lrzsz sz, hang up, END.
TEST_F(RunScriptTool, LoginCallReceivesTheArchiveByZmodem)
{
    ASSERT_TRUE(sim.start(serviceConfig(zip, QStringLiteral("zmodem"))));
    const ToolRun r = runTool(args(writeScript(kLogin)));
    EXPECT_EQ(r.lines, (QStringList{QStringLiteral("result 5100 Script Completed"), QStringLiteral("line 0"),
                                    QStringLiteral("text ")}))
        << r.lines.join('|').toStdString() << "\n" << r.err.toStdString();
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(sim.reports().filter(QStringLiteral("DIAL 5551234")).size(), 2);  // busy, then a connect
    EXPECT_TRUE(sim.hasReport(QStringLiteral("LOGIN ok")));
    EXPECT_TRUE(sim.hasReport(QStringLiteral("TRANSFER end 0"))) << sim.reports().join('|').toStdString();
    EXPECT_TRUE(sim.hasReport(QStringLiteral("HANGUP dtr")));
    const QByteArray got = readAll(dir.filePath(QStringLiteral("down/NMBR.ZIP")));
    EXPECT_EQ(got.size(), QFileInfo(zip).size());
    EXPECT_TRUE(got == readAll(zip)) << "the received archive differs";
}

// The service hangs up right after the transfer: the download still ends
// well (every file arrived); only the HANGUP after it finds no call.
TEST_F(RunScriptTool, HangUpRightAfterTheTransferIsAGoodDownload)
{
    ASSERT_TRUE(sim.start(serviceConfig(zip, QStringLiteral("zmodem"), QStringLiteral("hangup"))));
    const ToolRun r = runTool(args(writeScript(kLogin)));
    EXPECT_TRUE(sim.hasReport(QStringLiteral("TRANSFER end 0"))) << sim.reports().join('|').toStdString();
    EXPECT_TRUE(readAll(dir.filePath(QStringLiteral("down/NMBR.ZIP"))) == readAll(zip));
    ASSERT_GE(r.lines.size(), 3) << r.err.toStdString();
    // The run does not stop at the DOWNLOAD line.
    EXPECT_NE(r.lines.at(2), QStringLiteral("text DOWNLOAD \"\""))
        << r.lines.join('|').toStdString() << "\n" << r.err.toStdString();
}

TEST_F(RunScriptTool, WrongPasswordTakesTheTimeOutBranch)
{
    ASSERT_TRUE(sim.start(serviceConfig(zip, QStringLiteral("zmodem"))));
    QByteArray script(kLogin);
    script.replace("\"secret\"", "\"guess\"");
    script.replace("TIMEOUT 10", "TIMEOUT 3");
    const ToolRun r = runTool(args(writeScript(script)));
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    // The service hangs up after the refusal: the HANGUP after the label
    // finds no call to drop.
    EXPECT_EQ(r.lines, (QStringList{QStringLiteral("result 302 Modem Is Not Online"), QStringLiteral("line 18"),
                                    QStringLiteral("text HANGUP")}))
        << r.lines.join('|').toStdString() << "\n" << r.err.toStdString();
    EXPECT_TRUE(sim.hasReport(QStringLiteral("LOGIN refused")));
    EXPECT_FALSE(sim.hasReport(QStringLiteral("REQUEST")));
}

// A run that stops at a SEND line prints the line without what it sends.
TEST_F(RunScriptTool, AStopAtASendLinePrintsItWithoutWhatItSends)
{
    ASSERT_TRUE(sim.start());
    const ToolRun r = runTool(args(writeScript("SEND\t\"my secret\"\r\nEND\r\n")));
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    ASSERT_EQ(r.lines.size(), 3) << r.lines.join('|').toStdString() << "\n" << r.err.toStdString();
    EXPECT_TRUE(r.lines[0].startsWith(QStringLiteral("result 5106 "))) << r.lines[0].toStdString();
    EXPECT_EQ(r.lines[1], QStringLiteral("line 1"));
    EXPECT_EQ(r.lines[2], QStringLiteral("text SEND ********"));
}

// The system clock set back or forward while a wait or a pause runs (by
// the time service, a change to or from summer time, by hand) neither ends
// it at once nor draws it out: a wait of 10 seconds still takes about 10.
// The tool runs on a clock that libfaketime moves when the test says so.
TEST_F(RunScriptTool, AClockSetBackOrForwardLeavesWaitsTheirLength)
{
    QDirIterator lib(QStringLiteral("/usr/lib"), {QStringLiteral("libfaketime.so.1")}, QDir::Files,
                     QDirIterator::Subdirectories);
    if (!lib.hasNext())
        GTEST_SKIP() << "libfaketime is not installed";
    const QString fakeTime = lib.next();
    struct Case {
        const char* what;
        const char* wait;   // the script line that waits 10 seconds
        const char* step;   // the clock's offset from then on
    };
    const Case cases[] = {
        {"WAITFOR, clock set back", "WAITFOR \"NEVER SENT\"", "-30"},
        {"WAITFOR, clock set forward", "WAITFOR \"NEVER SENT\"", "+30"},
        {"PAUSE, clock set back an hour", "PAUSE 10", "-3600"},
        {"PAUSE, clock set forward", "PAUSE 10", "+30"},
    };
    // The four runs go side by side, each on a modem and a clock of its own.
    struct Run {
        SimModem sim;
        QString clock;
        QProcess process;
        QElapsedTimer sinceStep;
    };
    std::array<Run, std::size(cases)> runs;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        Run& r = runs[i];
        ASSERT_TRUE(r.sim.start());
        r.clock = dir.filePath(QStringLiteral("clock%1").arg(i));
        TestFiles::writeFile(r.clock, "+0\n");
        const QString script = dir.filePath(QStringLiteral("wait%1.scr").arg(i));
        TestFiles::writeFile(script, QByteArray("TIMEOUT 10\r\nSEND \"ATI9^M\"\r\n") + cases[i].wait + "\r\nEND\r\n");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LD_PRELOAD"), env.value(QStringLiteral("LD_PRELOAD")) + QLatin1Char(' ') + fakeTime);
        env.insert(QStringLiteral("FAKETIME_TIMESTAMP_FILE"), r.clock);
        env.insert(QStringLiteral("FAKETIME_NO_CACHE"), QStringLiteral("1"));
        env.insert(QStringLiteral("DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
        r.process.setProcessEnvironment(env);
        r.process.start(BinDir() + QStringLiteral("/runscript"),
                        {QStringLiteral("--port"), r.sim.device(), QStringLiteral("--quiet"), script});
        ASSERT_TRUE(r.process.waitForStarted(10000));
        r.process.closeWriteChannel();
    }
    // Each wait starts right after its command reaches the modem; the clock
    // moves then.
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        Run& r = runs[i];
        ASSERT_TRUE(r.sim.waitReport(QStringLiteral("CMD ATI9"), 60000)) << r.sim.reports().join('|').toStdString();
        r.sinceStep.start();
        TestFiles::writeFile(r.clock, QByteArray(cases[i].step) + "\n");
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        Run& r = runs[i];
        ASSERT_TRUE(WaitUntil([&] { return r.process.state() == QProcess::NotRunning; }, 60000));
        EXPECT_GT(r.sinceStep.elapsed(), 4000)
            << "the wait ended when the clock moved: " << r.process.readAllStandardOutput().toStdString();
    }
}

TEST_F(RunScriptTool, BadArgumentsAndDevice)
{
    EXPECT_EQ(runTool({}).exitCode, 2);
    EXPECT_EQ(runTool({QStringLiteral("--port"), QStringLiteral("/nonexistent/tty"), QStringLiteral("x.scr")}).exitCode, 2);
}

}  // namespace

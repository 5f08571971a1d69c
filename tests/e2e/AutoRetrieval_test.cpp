// nmbrterm as a scheduler starts it, "nmbrterm USER,auto", run as a real
// process against the simulated data service: the archive received,
// unpacked into temp and handed on to wxload with BYPASS, and a failed
// retrieval ending with a failure status instead of waiting on its box.
#include "support/DemoService.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

class AutoRetrieval : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(demo.prepare()) << demo.error().toStdString();
    }
    DemoService demo;
};

TEST_F(AutoRetrieval, ReceivesUnpacksAndHandsOnTheLatestData)
{
    ASSERT_TRUE(demo.startService(demo.quickConfig()));
    auto nmbrterm = demo.start(QStringLiteral("nmbrterm"), {QStringLiteral("DEMO,auto")});
    ASSERT_TRUE(demo.run(*nmbrterm, 60000));
    EXPECT_EQ(nmbrterm->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(nmbrterm->exitCode(), 0) << demo.errors(QStringLiteral("nmbrterm")).toStdString();

    // The service was called, the account logged in and NMBR.ZIP asked for.
    EXPECT_TRUE(demo.modem().hasReport(QStringLiteral("DIAL 5551234")));

    // Unpacked into temp, next to the archive itself.
    const QStringList temp = QDir(demo.home() + QStringLiteral("temp")).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(temp, (QStringList{"NMBR.ZIP", "OUTLOOK.TXT", "SEATEMP.DAT", "STORMS.DAT"}));

    // wxload started in the program folder with BYPASS, the files there.
    ASSERT_TRUE(demo.waitForWxload(20000));
    const QString log = demo.wxloadLog();
    EXPECT_TRUE(log.contains(QStringLiteral("arguments: [BYPASS]\n"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("working folder: ") + QDir(demo.home()).absolutePath() + QLatin1Char('\n')))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("  OUTLOOK.TXT  ")));
    EXPECT_TRUE(log.contains(QStringLiteral("  STORMS.DAT  ")));
}

TEST_F(AutoRetrieval, ComOneNamedOnlyInTheSettingsFile)
{
    // A USB modem named in nmbrterm's settings file, no STORMEYE_COM1.
    ASSERT_TRUE(demo.startService(demo.quickConfig()));
    QFile ini(demo.settings() + QStringLiteral("nmbrterm.INI"));
    ASSERT_TRUE(ini.open(QIODevice::Append));
    ini.write("[Ports]\r\nCOM1=" + demo.modem().device().toLocal8Bit() + "\r\n");
    ini.close();
    QProcessEnvironment env = demo.environment();
    env.remove(QStringLiteral("STORMEYE_COM1"));
    auto nmbrterm = demo.start(QStringLiteral("nmbrterm"), {QStringLiteral("DEMO,auto")}, env);
    ASSERT_TRUE(demo.run(*nmbrterm, 60000));
    EXPECT_EQ(nmbrterm->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(nmbrterm->exitCode(), 0) << demo.errors(QStringLiteral("nmbrterm")).toStdString();
    EXPECT_TRUE(demo.modem().hasReport(QStringLiteral("DIAL 5551234")));
    ASSERT_TRUE(demo.waitForWxload(20000));
    EXPECT_TRUE(demo.wxloadLog().contains(QStringLiteral("  STORMS.DAT  ")));
}

TEST_F(AutoRetrieval, ARetrievalThatFailsEndsWithAFailureStatus)
{
    // COM1 names no device: no call can be made.
    auto nmbrterm = demo.start(QStringLiteral("nmbrterm"), {QStringLiteral("DEMO,auto")}, [&] {
        QProcessEnvironment env = demo.environment();
        env.insert(QStringLiteral("STORMEYE_COM1"), demo.home() + QStringLiteral("no-such-device"));
        return env;
    }());
    // No one answers the failure box of an unattended run: it goes to the
    // error output and the program ends.
    ASSERT_TRUE(demo.run(*nmbrterm, 30000));
    EXPECT_EQ(nmbrterm->exitStatus(), QProcess::NormalExit);
    EXPECT_NE(nmbrterm->exitCode(), 0);
    const QString errors = demo.errors(QStringLiteral("nmbrterm"));
    EXPECT_TRUE(errors.contains(QStringLiteral("Error: STORMEYE-ONLINE file not successfully downloaded.")))
        << errors.toStdString();
    EXPECT_TRUE(QDir(demo.home() + QStringLiteral("temp")).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(demo.wxloadLog().isEmpty());
}

TEST_F(AutoRetrieval, AServiceThatDoesNotAnswerEndsWithAFailureStatus)
{
    // The number rings out. The login script gives up once its wait for
    // the service's first prompt times out; a short time-out keeps the run
    // short.
    QFile script(demo.home() + QStringLiteral("data/nmbr.scr"));
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    QByteArray text = script.readAll();
    script.close();
    ASSERT_TRUE(text.startsWith("TIMEOUT 30\r\n"));
    text.replace(0, 10, "TIMEOUT 3");
    ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
    script.write(text);
    script.close();

    ASSERT_TRUE(demo.startService(QStringLiteral(R"({"default_number": {"result": "NO ANSWER", "delay": 0.2}})")));
    auto nmbrterm = demo.start(QStringLiteral("nmbrterm"), {QStringLiteral("DEMO,auto")});
    ASSERT_TRUE(demo.run(*nmbrterm, 60000));
    EXPECT_EQ(nmbrterm->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(nmbrterm->exitCode(), 2) << demo.errors(QStringLiteral("nmbrterm")).toStdString();
    EXPECT_TRUE(demo.modem().hasReport(QStringLiteral("DIAL 5551234")));
    const QString errors = demo.errors(QStringLiteral("nmbrterm"));
    EXPECT_TRUE(errors.contains(QStringLiteral("Error: STORMEYE-ONLINE file not successfully downloaded.")))
        << errors.toStdString();
    EXPECT_TRUE(QDir(demo.home() + QStringLiteral("temp")).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(demo.wxloadLog().isEmpty());
}

}  // namespace

// nmbrterm as a scheduler starts it, "nmbrterm USER,auto", run as a real
// process against the simulated data service: the archive received,
// unpacked into temp and handed on to wxload with BYPASS, and a failed
// retrieval ending with a failure status instead of waiting on its box.
#include "support/DemoService.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class AutoRetrieval : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(demo.prepare()) << demo.error().toStdString();
    }
    // The login script gives up its wait for the service's first prompt
    // after 3 seconds instead of 30.
    void shortTimeout()
    {
        QFile script(demo.home() + QStringLiteral("data/nmbr.scr"));
        ASSERT_TRUE(script.open(QIODevice::ReadOnly));
        QByteArray text = script.readAll();
        script.close();
        ASSERT_TRUE(text.startsWith("TIMEOUT 30\r\n"));
        text.replace(0, 10, "TIMEOUT 3");
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write(text);
        script.close();
    }
    // An environment as cron gives: no display, no platform chosen, no
    // desktop session's runtime folder.
    QProcessEnvironment withoutDisplay() const
    {
        QProcessEnvironment env = demo.environment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"})
            env.remove(QString::fromLatin1(name));
        return env;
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
    shortTimeout();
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

// As cron starts it: no display and no platform named, or a display named
// that nobody serves (the crontab names the display of a user who has
// logged out). The run takes the offscreen platform by itself instead of
// failing to reach a display.
class CronDisplay : public AutoRetrieval, public ::testing::WithParamInterface<bool> {};

TEST_P(CronDisplay, RunsWithoutADisplayAsCronStartsIt)
{
    ASSERT_TRUE(demo.startService(demo.quickConfig()));
    QProcessEnvironment env = withoutDisplay();
    if (GetParam()) {
        // A display number with no X server behind it.
        int unserved = 4000;
        while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(unserved)))
            ++unserved;
        env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":%1").arg(unserved));
    }
    auto nmbrterm = demo.start(QStringLiteral("nmbrterm"), {QStringLiteral("DEMO,auto")}, env);
    ASSERT_TRUE(demo.run(*nmbrterm, 60000));
    EXPECT_EQ(nmbrterm->exitStatus(), QProcess::NormalExit) << demo.errors(QStringLiteral("nmbrterm")).toStdString();
    EXPECT_EQ(nmbrterm->exitCode(), 0) << demo.errors(QStringLiteral("nmbrterm")).toStdString();
    ASSERT_TRUE(demo.waitForWxload(20000));
    EXPECT_TRUE(demo.wxloadLog().contains(QStringLiteral("arguments: [BYPASS]\n"))) << demo.wxloadLog().toStdString();
    // Cron mails whatever a run writes: a run that went well writes nothing
    // (a display that could not be reached is worth its lines).
    if (!GetParam()) {
        EXPECT_EQ(demo.errors(QStringLiteral("nmbrterm")).toStdString(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(AutoRetrieval, CronDisplay, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("DisplayNobodyServes") : std::string("NoDisplay");
                         });

// A run while another copy is active is refused with a status of its own;
// the first copy goes on and ends through its shut-down on SIGTERM.
TEST_F(AutoRetrieval, ASecondCopyIsRefusedWithItsOwnStatus)
{
    ASSERT_TRUE(demo.startService(demo.quickConfig()));
    auto first = demo.start(QStringLiteral("nmbrterm"), {});
    // The first copy is up once it has greeted the modem.
    ASSERT_TRUE(demo.modem().waitReport(QStringLiteral("CMD ATZ"), 30000))
        << demo.errors(QStringLiteral("nmbrterm")).toStdString();
    auto refused = demo.start(QStringLiteral("nmbrterm"), {QStringLiteral("DEMO,auto")});
    ASSERT_TRUE(demo.run(*refused, 30000));
    EXPECT_EQ(refused->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(refused->exitCode(), 4);
    EXPECT_TRUE(demo.errors(QStringLiteral("nmbrterm"))
                    .contains(QStringLiteral("STORMEYE Online session already active on your system.")))
        << demo.errors(QStringLiteral("nmbrterm")).toStdString();
    EXPECT_FALSE(demo.modem().hasReport(QStringLiteral("DIAL")));
    EXPECT_EQ(first->state(), QProcess::Running);

    first->terminate();
    ASSERT_TRUE(demo.run(*first, 20000));
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0);
}

// The archive arrived and was unpacked, but wxload is missing or cannot be
// run: the run says which and ends with a status of its own.
TEST_F(AutoRetrieval, AWxloadThatCannotBeStartedEndsWithItsOwnStatus)
{
    struct Case {
        const char* name;
        bool remove;  // else: there, but not executable
        const char* message;
    };
    for (const Case& c : {Case{"missing", true, "File not found: "},
                          Case{"not executable", false, " cannot be run: it is not an executable program"}}) {
        SCOPED_TRACE(c.name);
        DemoService fresh;
        ASSERT_TRUE(fresh.prepare()) << fresh.error().toStdString();
        const QString wxload = fresh.home() + QStringLiteral("wxload");
        if (c.remove)
            ASSERT_TRUE(QFile::remove(wxload));
        else
            ASSERT_TRUE(QFile::setPermissions(wxload, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        ASSERT_TRUE(fresh.startService(fresh.quickConfig()));
        auto nmbrterm = fresh.start(QStringLiteral("nmbrterm"), {QStringLiteral("DEMO,auto")});
        ASSERT_TRUE(fresh.run(*nmbrterm, 60000));
        EXPECT_EQ(nmbrterm->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(nmbrterm->exitCode(), 5) << fresh.errors(QStringLiteral("nmbrterm")).toStdString();
        const QString errors = fresh.errors(QStringLiteral("nmbrterm"));
        const QString expected = c.remove ? QString::fromLatin1(c.message) + wxload : wxload + QString::fromLatin1(c.message);
        EXPECT_TRUE(errors.contains(expected)) << errors.toStdString();
        // Unpacked all the same.
        EXPECT_TRUE(QFile::exists(fresh.home() + QStringLiteral("temp/OUTLOOK.TXT")));
    }
}

// An old archive in temp that cannot be deleted (here: in a folder where
// only its owner may delete it) must never be handed on as if this call had
// brought it: the run stops before dialling.
TEST_F(AutoRetrieval, AnOldArchiveThatCannotBeDeletedStopsBeforeTheCall)
{
    const QString temp = demo.home() + QStringLiteral("temp");
    const QString stale = temp + QStringLiteral("/NMBR.ZIP");
    ASSERT_TRUE(QFile::copy(demo.serviceFolder() + QStringLiteral("NMBR.ZIP"), stale));
    QStringList launcher;
    if (::geteuid() == 0) {
        // Root deletes anything: the program runs without the right to
        // ignore a file's owner, in a sticky folder that belongs to nobody,
        // as does the archive.
        if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
            GTEST_SKIP() << "no setpriv to run the program without root's rights over files";
        const passwd* nobody = ::getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        ASSERT_EQ(::chown(QFile::encodeName(stale).constData(), nobody->pw_uid, nobody->pw_gid), 0);
        ASSERT_EQ(::chown(QFile::encodeName(temp).constData(), nobody->pw_uid, nobody->pw_gid), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(temp).constData(), 01777), 0);
        launcher << QStringLiteral("setpriv") << QStringLiteral("--bounding-set")
                 << QStringLiteral("-fowner,-dac_override") << QStringLiteral("--inh-caps")
                 << QStringLiteral("-fowner,-dac_override");
    } else {
        ASSERT_EQ(::chmod(QFile::encodeName(temp).constData(), 0555), 0);
    }
    // A service that does not answer: an archive found after the call can
    // only be the old one.
    shortTimeout();
    ASSERT_TRUE(demo.startService(QStringLiteral(R"({"default_number": {"result": "NO ANSWER", "delay": 0.2}})")));
    auto nmbrterm = demo.startUnder(launcher, QStringLiteral("nmbrterm"), {QStringLiteral("DEMO,auto")});
    const bool ended = demo.run(*nmbrterm, 60000);
    ::chmod(QFile::encodeName(temp).constData(), 0755);
    ASSERT_TRUE(ended);
    EXPECT_EQ(nmbrterm->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(nmbrterm->exitCode(), 6) << demo.errors(QStringLiteral("nmbrterm")).toStdString();
    const QString errors = demo.errors(QStringLiteral("nmbrterm"));
    EXPECT_TRUE(errors.contains(QStringLiteral("The old archive ") + stale + QStringLiteral(" cannot be deleted")))
        << errors.toStdString();
    EXPECT_FALSE(demo.modem().hasReport(QStringLiteral("DIAL")));
    EXPECT_TRUE(demo.wxloadLog().isEmpty()) << demo.wxloadLog().toStdString();
    EXPECT_FALSE(QFile::exists(temp + QStringLiteral("/OUTLOOK.TXT")));
}

// SIGTERM while the unattended run waits for the service: the wait ends,
// the program ends through its shut-down at once (line hung up, lock
// given up) with the failure status, instead of being killed.
TEST_F(AutoRetrieval, SigtermDuringTheCallEndsTheRunThroughItsShutDown)
{
    // The service answers but never asks for the account: the script waits
    // its 30 seconds.
    QString json = demo.quickConfig();
    ASSERT_TRUE(json.contains(QStringLiteral("\"Account: \"")));
    json.replace(QStringLiteral("\"Account: \""), QStringLiteral("\"Who are you? \""));
    ASSERT_TRUE(demo.startService(json));
    auto nmbrterm = demo.start(QStringLiteral("nmbrterm"), {QStringLiteral("DEMO,auto")});
    ASSERT_TRUE(demo.modem().waitReport(QStringLiteral("CONNECT"), 30000))
        << demo.errors(QStringLiteral("nmbrterm")).toStdString();
    nmbrterm->terminate();
    QElapsedTimer sinceSignal;
    sinceSignal.start();
    ASSERT_TRUE(demo.run(*nmbrterm, 20000));
    EXPECT_LT(sinceSignal.elapsed(), 10000);
    EXPECT_EQ(nmbrterm->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(nmbrterm->exitCode(), 2) << demo.errors(QStringLiteral("nmbrterm")).toStdString();
    EXPECT_TRUE(demo.modem().waitReport(QStringLiteral("DTR 0"), 10000));
    QLockFile lock(demo.settings() + QStringLiteral("nmbrterm.lock"));
    EXPECT_TRUE(lock.tryLock(0));
}

// SIGTERM while the unattended run still sets the modem up (a modem that
// answers nothing keeps it there for half a minute): nothing was
// retrieved, so the run must not end with the status of success.
TEST_F(AutoRetrieval, SigtermWhileTheModemIsSetUpEndsWithTheFailureStatus)
{
    ASSERT_TRUE(demo.startService(QStringLiteral(R"({"silent": true})")));
    auto nmbrterm = demo.start(QStringLiteral("nmbrterm"), {QStringLiteral("DEMO,auto")}, withoutDisplay());
    // The port is open and the modem greeted once DTR is up.
    ASSERT_TRUE(demo.modem().waitReport(QStringLiteral("DTR 1"), 30000))
        << demo.errors(QStringLiteral("nmbrterm")).toStdString();
    nmbrterm->terminate();
    ASSERT_TRUE(demo.run(*nmbrterm, 20000));
    EXPECT_EQ(nmbrterm->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(nmbrterm->exitCode(), 2) << demo.errors(QStringLiteral("nmbrterm")).toStdString();
    EXPECT_FALSE(demo.modem().hasReport(QStringLiteral("DIAL")));
    EXPECT_TRUE(demo.wxloadLog().isEmpty());
    QLockFile lock(demo.settings() + QStringLiteral("nmbrterm.lock"));
    EXPECT_TRUE(lock.tryLock(0));
}

// A user's file-size limit (ulimit -f, or fsize in limits.conf) smaller
// than the archive: the download cannot be written whole. The run reports
// it as a transfer that broke off, as on a full disk, instead of being
// killed by the kernel's signal in the middle of the call.
TEST_F(AutoRetrieval, AFileSizeLimitBelowTheArchiveEndsWithTheFailureStatus)
{
    const QString prlimit = QStandardPaths::findExecutable(QStringLiteral("prlimit"));
    if (prlimit.isEmpty())
        GTEST_SKIP() << "no prlimit to start the program with a file-size limit";
    // An archive four times the limit (its content does not matter: it
    // never arrives whole).
    QFile archive(demo.serviceFolder() + QStringLiteral("NMBR.ZIP"));
    ASSERT_TRUE(archive.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QByteArray block(4096, '\0');
    for (int i = 0; i < 64; ++i) {
        for (qsizetype j = 0; j < block.size(); ++j)
            block[j] = static_cast<char>((i * 131 + j * 7 + (j >> 5)) & 0xff);
        ASSERT_EQ(archive.write(block), block.size());
    }
    archive.close();
    ASSERT_TRUE(demo.startService(demo.quickConfig()));
    auto nmbrterm = demo.startUnder({prlimit, QStringLiteral("--fsize=65536"), QStringLiteral("--")},
                                    QStringLiteral("nmbrterm"), {QStringLiteral("DEMO,auto")});
    ASSERT_TRUE(demo.run(*nmbrterm, 60000));
    ASSERT_EQ(nmbrterm->exitStatus(), QProcess::NormalExit)
        << "ended by signal " << nmbrterm->exitCode() << "; " << demo.errors(QStringLiteral("nmbrterm")).toStdString();
    EXPECT_EQ(nmbrterm->exitCode(), 2) << demo.errors(QStringLiteral("nmbrterm")).toStdString();
    EXPECT_TRUE(demo.modem().hasReport(QStringLiteral("REQUEST NMBR.ZIP")));
    const QString errors = demo.errors(QStringLiteral("nmbrterm"));
    EXPECT_TRUE(errors.contains(QStringLiteral("Error: STORMEYE-ONLINE file not successfully downloaded.")))
        << errors.toStdString();
    EXPECT_TRUE(demo.modem().waitReport(QStringLiteral("DTR 0"), 10000));
    EXPECT_TRUE(demo.wxloadLog().isEmpty());
    QLockFile lock(demo.settings() + QStringLiteral("nmbrterm.lock"));
    EXPECT_TRUE(lock.tryLock(0));
}

}  // namespace

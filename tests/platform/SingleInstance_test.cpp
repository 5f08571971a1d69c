// One running copy per user: the lock file in the settings folder.
#include "AppPaths.h"
#include "SingleInstance.h"
#include "SimModem.h"
#include "TestEnv.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>
#include <csignal>
#include <cstdio>
#include <unistd.h>

TEST(SingleInstance, OneHolderAtATime)
{
    TempHome home;
    SingleInstance a(QStringLiteral("x.lock")), b(QStringLiteral("x.lock"));
    EXPECT_EQ(a.path(), AppPaths::SettingsFolder() + "x.lock");
    ASSERT_TRUE(a.tryAcquire());
    EXPECT_TRUE(a.tryAcquire());   // held already
    EXPECT_FALSE(b.tryAcquire());
    EXPECT_FALSE(b.held());
    a.release();
    EXPECT_TRUE(b.tryAcquire());
}

// Run as a child by the next test: takes the lock, says so, and waits to be killed.
TEST(SingleInstance, HolderChild)
{
    if (qEnvironmentVariableIsEmpty("SINGLEINSTANCE_CHILD"))
        GTEST_SKIP() << "runs only as the child of LockOfADeadCopyIsTakenOver";
    SingleInstance lock(QStringLiteral("x.lock"));
    ASSERT_TRUE(lock.tryAcquire());
    std::printf("LOCKED\n");
    std::fflush(stdout);
    char c;
    while (::read(0, &c, 1) > 0) {
    }
}

TEST(SingleInstance, LockOfADeadCopyIsTakenOver)
{
    TempHome home;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SINGLEINSTANCE_CHILD", "1");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=SingleInstance.HolderChild"});
    ASSERT_TRUE(child.waitForStarted(5000));
    ASSERT_TRUE(WaitUntil([&] { return child.readAllStandardOutput().contains("LOCKED") || false; }, 20000)
                || QFile::exists(AppPaths::SettingsFolder() + "x.lock"));
    SingleInstance mine(QStringLiteral("x.lock"));
    EXPECT_FALSE(mine.tryAcquire());   // its holder runs
    ::kill(static_cast<pid_t>(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(5000));
    EXPECT_TRUE(QFile::exists(mine.path()));   // left behind
    EXPECT_TRUE(mine.tryAcquire());
}

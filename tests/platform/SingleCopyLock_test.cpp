#include "SingleCopyLock.h"
#include "TestEnv.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(SingleCopyLock, SecondHolderIsRefusedUntilTheFirstReleases)
{
    TempHome home;
    SingleCopyLock first(QStringLiteral("prog.lock"));
    SingleCopyLock second(QStringLiteral("prog.lock"));
    ASSERT_EQ(first.Acquire(), SingleCopyLock::Acquired);
    EXPECT_EQ(second.Acquire(), SingleCopyLock::HeldByAnother);
    EXPECT_TRUE(second.Reason().isEmpty());
    first.Release();
    EXPECT_EQ(second.Acquire(), SingleCopyLock::Acquired);
}

TEST(SingleCopyLock, LockOfACopyThatDiedIsTakenOver)
{
    TempHome home;
    // A lock file naming a process that no longer runs on this machine.
    QFile f(home.settings() + QStringLiteral("prog.lock"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("999999999\nprog\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    f.close();
    SingleCopyLock lock(QStringLiteral("prog.lock"));
    EXPECT_EQ(lock.Acquire(), SingleCopyLock::Acquired);
}

TEST(SingleCopyLock, LockThatCannotBeMadeSaysWhereAndWhy)
{
    TempHome home;
    QTemporaryDir dir;
    // The settings folder would have to live below a plain file.
    QFile plain(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QByteArray old = qgetenv("STORMEYE_SETTINGS");
    qputenv("STORMEYE_SETTINGS", dir.filePath(QStringLiteral("plain/settings")).toLocal8Bit());
    SingleCopyLock lock(QStringLiteral("prog.lock"));
    EXPECT_EQ(lock.Acquire(), SingleCopyLock::CannotCreate);
    EXPECT_TRUE(lock.Reason().contains(dir.filePath(QStringLiteral("plain/settings")))) << lock.Reason().toStdString();
    EXPECT_TRUE(lock.Reason().contains(QStringLiteral("does not exist"))) << lock.Reason().toStdString();
    qputenv("STORMEYE_SETTINGS", old);
}

}  // namespace

#include "SingleCopyLock.h"
#include "TestEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <unistd.h>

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

// The text of a lock that a running copy holds (this test program's own,
// at another name), for planting under the program's name.
QByteArray liveLockText(QLockFile& live)
{
    live.setStaleLockTime(0);
    if (!live.tryLock(0))
        return {};
    QFile f(live.fileName());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(SingleCopyLock, ALinkInPlaceOfTheLockIsNotHonoured)
{
    TempHome home;
    // Someone else's live lock, reached through a link under our name.
    QTemporaryDir other;
    QLockFile live(other.filePath(QStringLiteral("theirs.lock")));
    ASSERT_FALSE(liveLockText(live).isEmpty());
    const QString ours = home.settings() + QStringLiteral("prog.lock");
    ASSERT_TRUE(QFile::link(live.fileName(), ours));
    SingleCopyLock lock(QStringLiteral("prog.lock"));
    EXPECT_EQ(lock.Acquire(), SingleCopyLock::Acquired) << lock.Reason().toStdString();
    EXPECT_FALSE(QFileInfo(ours).isSymLink());
    // The other lock is left as it was.
    EXPECT_TRUE(live.isLocked());
    EXPECT_TRUE(QFileInfo::exists(live.fileName()));
    // The lock taken is honoured as before.
    SingleCopyLock second(QStringLiteral("prog.lock"));
    EXPECT_EQ(second.Acquire(), SingleCopyLock::HeldByAnother);
}

TEST(SingleCopyLock, ALockOfAnotherUserIsNotHonoured)
{
    TempHome home;
    QTemporaryDir other;
    QLockFile live(other.filePath(QStringLiteral("theirs.lock")));
    const QByteArray text = liveLockText(live);
    ASSERT_FALSE(text.isEmpty());
    // A settings folder that others may write to, with a live-looking lock
    // planted by another user.
    const QString planted = home.settings() + QStringLiteral("prog.lock");
    QFile f(planted);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    const uid_t nobody = 65534;
    if (::chown(QFile::encodeName(planted).constData(), nobody, nobody) != 0)
        GTEST_SKIP() << "only a privileged user can give a file to another user here";
    SingleCopyLock lock(QStringLiteral("prog.lock"));
    EXPECT_EQ(lock.Acquire(), SingleCopyLock::Acquired) << lock.Reason().toStdString();
    QFileInfo now(planted);
    now.refresh();
    EXPECT_EQ(now.ownerId(), ::geteuid());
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

// A folder where a file can be made but nothing written into it (a full
// disk; here the file-size limit set to 0 does the same): the reason given
// is the system's, not an unknown error.
TEST(SingleCopyLock, LockThatCannotBeWrittenSaysWhy)
{
    TempHome home;
    QTemporaryDir dir;
    const QByteArray old = qgetenv("STORMEYE_SETTINGS");
    qputenv("STORMEYE_SETTINGS", dir.path().toLocal8Bit());
    SingleCopyLock lock(QStringLiteral("prog.lock"));
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const sighandler_t oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit none = saved;
    none.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
    const SingleCopyLock::Result result = lock.Acquire();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    qputenv("STORMEYE_SETTINGS", old);
    EXPECT_EQ(result, SingleCopyLock::CannotCreate);
    EXPECT_TRUE(lock.Reason().contains(dir.path())) << lock.Reason().toStdString();
    EXPECT_TRUE(lock.Reason().contains(QString::fromLocal8Bit(std::strerror(EFBIG)))) << lock.Reason().toStdString();
    EXPECT_FALSE(lock.Reason().contains(QStringLiteral("unknown error"))) << lock.Reason().toStdString();
    // Nothing is left in the folder.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

}  // namespace

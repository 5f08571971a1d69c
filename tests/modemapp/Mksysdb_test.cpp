// The system database maker mksysdb as the README runs it: the key for
// the passwords comes from the modem program's settings file, and the
// database folder of a new program folder is made for it.
#include "SESIGNON.h"
#include "TestEnv.h"
#include "TestFiles.h"
#include "db/SystemDatabase.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct ToolRun {
    int status = -1;
    QString errors;
};

// Runs mksysdb in `folder` with the user's folders below `user` and no
// STORMEYE_SETTINGS, as a user without a configuration runs it.
ToolRun mksysdb(const QString& folder, const QString& user, const QStringList& arguments, const QByteArray& input = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"STORMEYE_SETTINGS", "STORMEYE_HOME", "XDG_CONFIG_HOME"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("HOME"), user);
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(folder);
    p.start(BinDir() + QStringLiteral("/mksysdb"), arguments);
    p.write(input);
    p.closeWriteChannel();
    ToolRun r;
    if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit)
        r.status = p.exitCode();
    r.errors = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

TEST(Mksysdb, WithoutAKeyItSaysWhereToSetItAndMakesNothing)
{
    QTemporaryDir work, user;
    const ToolRun r = mksysdb(work.path(), user.path(), {QStringLiteral("--signon"), QStringLiteral("systemdb.mdb")},
                          "ADMIN\tsecret\n");
    EXPECT_EQ(r.status, 1) << r.errors.toStdString();
    const QString ini = user.path() + QStringLiteral("/.config/stormeye/nmbrterm.INI");
    EXPECT_TRUE(r.errors.contains(ini)) << r.errors.toStdString();
    // Reading the key made no settings folder, and no database was written.
    EXPECT_EQ(TestFiles::folderContents(user.path()).join(QLatin1Char(' ')).toStdString(), "");
    EXPECT_EQ(TestFiles::folderContents(work.path()).join(QLatin1Char(' ')).toStdString(), "");
}

TEST(Mksysdb, MakesTheDatabaseFolderOfANewProgramFolder)
{
    QTemporaryDir work, user;
    QFile ini(user.path() + QStringLiteral("/.config/stormeye/nmbrterm.INI"));
    ASSERT_TRUE(QDir().mkpath(user.path() + QStringLiteral("/.config/stormeye")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Signon]\r\nScrambleKey=Kq7#z\r\n");
    ini.close();

    // The command of the README, run from a folder without "database".
    const ToolRun plain = mksysdb(work.path(), user.path(), {QStringLiteral("database/systemdb.mdb")});
    ASSERT_EQ(plain.status, 0) << plain.errors.toStdString();
    SystemDatabase db;
    ASSERT_TRUE(db.open(work.filePath(QStringLiteral("database/systemdb.mdb")))) << db.errorText().toStdString();
    auto prefs = db.openTable(QStringLiteral("system Preferences"));
    ASSERT_TRUE(prefs && prefs->moveFirst());
    EXPECT_EQ(prefs->value(QStringLiteral("signon")).toInt(), 0);
    db.close();

    // With a sign-on, several levels deep: the password is kept scrambled
    // with the installation's key.
    const ToolRun signon = mksysdb(work.path(), user.path(),
                               {QStringLiteral("--signon"), QStringLiteral("inst/a/database/systemdb.mdb")},
                               "ADMIN\tsecret\n");
    ASSERT_EQ(signon.status, 0) << signon.errors.toStdString();
    ASSERT_TRUE(db.open(work.filePath(QStringLiteral("inst/a/database/systemdb.mdb"))));
    prefs = db.openTable(QStringLiteral("system Preferences"));
    ASSERT_TRUE(prefs && prefs->moveFirst());
    EXPECT_EQ(prefs->value(QStringLiteral("signon")).toInt(), -1);
    auto users = db.openTable(QStringLiteral("user"));
    ASSERT_TRUE(users && users->seek(QStringLiteral("userid index"), QStringLiteral("ADMIN")));
    QString password = users->value(QStringLiteral("PASSWORD")).toString();
    EXPECT_NE(password, QStringLiteral("secret"));
    SESIGNON::encrypt(password, QStringLiteral("Kq7#z"));
    EXPECT_EQ(password, QStringLiteral("secret"));
}

TEST(Mksysdb, AFolderThatCannotBeMadeIsReported)
{
    QTemporaryDir work, user;
    QFile plain(work.filePath(QStringLiteral("database")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const ToolRun r = mksysdb(work.path(), user.path(), {QStringLiteral("database/systemdb.mdb")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.errors.contains(work.filePath(QStringLiteral("database")))) << r.errors.toStdString();
}

}  // namespace

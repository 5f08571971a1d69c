// scripts/demo.sh as a user runs it: it clears only a folder it made, and
// the programs it starts keep what they store per user inside that folder.
#include "TestEnv.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct ScriptRun {
    int status = -1;
    QString output;
};

// Runs the script with the demonstration folder `folder`, the user's home
// `home` and, when given, another build folder.
ScriptRun demoScript(const QString& folder, const QString& home, const QString& mode,
                     const QString& build = QString())
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("STORMEYE_BUILD_DIR"), build.isEmpty() ? QFileInfo(BinDir()).absolutePath() : build);
    env.insert(QStringLiteral("STORMEYE_DEMO_DIR"), folder);
    env.insert(QStringLiteral("HOME"), home);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "LD_PRELOAD",
                             "STORMEYE_HOME", "STORMEYE_SETTINGS", "STORMEYE_STATE", "STORMEYE_COM1"})
        env.remove(QString::fromLatin1(name));
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("bash"), {SourceDir() + QStringLiteral("/scripts/demo.sh"), mode});
    ScriptRun r;
    if (p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit)
        r.status = p.exitCode();
    r.output = QString::fromLocal8Bit(p.readAll());
    return r;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

TEST(DemoScript, RefusesAFolderItDidNotMake)
{
    QTemporaryDir top, user;
    // A folder with a user's file, a plain file, and a link to the folder.
    const QString folder = top.filePath(QStringLiteral("mine"));
    ASSERT_TRUE(QDir().mkpath(folder));
    writeFile(folder + QStringLiteral("/thesis.txt"), "years of work");
    writeFile(top.filePath(QStringLiteral("plain")), "a file");
    ASSERT_TRUE(QFile::link(folder, top.filePath(QStringLiteral("link"))));
    const QStringList before = TestFiles::folderContents(top.path());
    for (const char* name : {"mine", "plain", "link"}) {
        SCOPED_TRACE(name);
        const ScriptRun r = demoScript(top.filePath(QString::fromLatin1(name)), user.path(), QStringLiteral("--prepare"));
        EXPECT_EQ(r.status, 1) << r.output.toStdString();
        EXPECT_TRUE(r.output.contains(QStringLiteral("STORMEYE_DEMO_DIR"))) << r.output.toStdString();
        EXPECT_EQ(TestFiles::folderContents(top.path()).join(QLatin1Char(' ')).toStdString(), before.join(QLatin1Char(' ')).toStdString());
    }
    EXPECT_TRUE(TestFiles::folderContents(user.path()).isEmpty());
}

TEST(DemoScript, ClearsAFolderItMadeEarlier)
{
    QTemporaryDir top, user;
    const QString folder = top.filePath(QStringLiteral("demo"));
    // A new folder, then the same folder again.
    ScriptRun r = demoScript(folder, user.path(), QStringLiteral("--prepare"));
    ASSERT_EQ(r.status, 0) << r.output.toStdString();
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/home/database/systemdb.mdb")));
    writeFile(folder + QStringLiteral("/home/temp/NMBR.ZIP"), "left from a run");
    r = demoScript(folder, user.path(), QStringLiteral("--prepare"));
    ASSERT_EQ(r.status, 0) << r.output.toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/home/temp/NMBR.ZIP")));
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/home/database/systemdb.mdb")));
    EXPECT_TRUE(TestFiles::folderContents(user.path()).isEmpty());
}

TEST(DemoScript, TheServiceHasAnArchiveForEveryButton)
{
    // "Get Latest Data", "Get Satellite Photo" and "Get all data for season"
    // each ask the service for their archive; one it does not have leaves the
    // user watching a transfer that never starts.
    QTemporaryDir top, user;
    const QString folder = top.filePath(QStringLiteral("demo"));
    const ScriptRun r = demoScript(folder, user.path(), QStringLiteral("--prepare"));
    ASSERT_EQ(r.status, 0) << r.output.toStdString();
    QFile config(folder + QStringLiteral("/service/config.json"));
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    const QJsonObject files = QJsonDocument::fromJson(config.readAll()).object()
                                  .value(QStringLiteral("service")).toObject()
                                  .value(QStringLiteral("files")).toObject();
    for (const char* name : {"NMBR.ZIP", "NMBR1.ZIP", "NMBR2.ZIP"}) {
        SCOPED_TRACE(name);
        const QString path = files.value(QString::fromLatin1(name)).toString();
        ASSERT_FALSE(path.isEmpty());
        QFile archive(path);
        ASSERT_TRUE(archive.open(QIODevice::ReadOnly));
        EXPECT_EQ(archive.read(4), QByteArray("PK\x03\x04", 4));
    }
}

TEST(DemoScript, ProgramsRunWithAHomeInsideTheFolder)
{
    // A build whose nmbrterm records the environment it was started in.
    QTemporaryDir top, user, build;
    ASSERT_TRUE(QDir().mkpath(build.filePath(QStringLiteral("bin"))));
    const QString realBuild = QFileInfo(BinDir()).absolutePath();
    ASSERT_TRUE(QFile::link(realBuild + QStringLiteral("/lib"), build.filePath(QStringLiteral("lib"))));
    for (const char* tool : {"simmodem", "mksysdb", "modemdb", "wxload-demo", "mkaccount"})
        ASSERT_TRUE(QFile::link(BinDir() + QLatin1Char('/') + QString::fromLatin1(tool),
                                build.filePath(QStringLiteral("bin/") + QString::fromLatin1(tool))));
    const QString stub = build.filePath(QStringLiteral("bin/nmbrterm"));
    writeFile(stub, "#!/bin/sh\nenv > \"$STORMEYE_HOME/nmbrterm.env\"\n"
                    "printf 'handed on\\n' > \"$STORMEYE_HOME/wxload.log\"\n");
    ASSERT_TRUE(QFile::setPermissions(stub, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    const QString folder = top.filePath(QStringLiteral("demo"));
    const ScriptRun r = demoScript(folder, user.path(), QStringLiteral("--auto"), build.path());
    ASSERT_EQ(r.status, 0) << r.output.toStdString();
    QFile env(folder + QStringLiteral("/home/nmbrterm.env"));
    ASSERT_TRUE(env.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromLocal8Bit(env.readAll()).split(QLatin1Char('\n'));
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
                             "STORMEYE_SETTINGS"}) {
        SCOPED_TRACE(name);
        const QString prefix = QString::fromLatin1(name) + QLatin1Char('=');
        const auto it = std::find_if(lines.begin(), lines.end(), [&](const QString& l) { return l.startsWith(prefix); });
        ASSERT_NE(it, lines.end());
        EXPECT_TRUE(it->mid(prefix.size()).startsWith(folder + QLatin1Char('/'))) << it->toStdString();
    }
    // The user's own home is as it was.
    EXPECT_TRUE(TestFiles::folderContents(user.path()).isEmpty()) << TestFiles::folderContents(user.path()).join(QLatin1Char(' ')).toStdString();
}

}  // namespace

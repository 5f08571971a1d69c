#include "AppPaths.h"
#include "ProfileFile.h"
#include "TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(AppPaths, FoldersFromEnvironmentEndWithSeparator)
{
    TempHome home;
    EXPECT_EQ(AppPaths::ProgramFolder(), home.home());
    EXPECT_EQ(AppPaths::SettingsFolder(), home.settings());
    EXPECT_EQ(AppPaths::SettingsFilePath("NMBRTERM.INI"), home.settings() + "NMBRTERM.INI");
    EXPECT_TRUE(AppPaths::EnterProgramFolder());
}

TEST(AppPaths, SettingsFileBroughtOverFoundInAnyCase)
{
    // The old Windows folder held "NMBRTERM.INI" or "Nmbrterm.ini": the
    // file brought over is the one read and written, not a new one beside it.
    struct Case {
        const char* onDisk;
        const char* asked;
    };
    const Case cases[] = {
        {"NMBRTERM.INI", "nmbrterm.INI"},
        {"Nmbrterm.ini", "nmbrterm.INI"},
        {"nmbrterm.INI", "NMBRTERM.INI"},
    };
    for (const Case& c : cases) {
        TempHome home;
        const QString onDisk = home.settings() + c.onDisk;
        {
            QFile f(onDisk);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("[Ports]\r\nCOM2=/dev/ttyUSB0\r\n");
        }
        const QString path = AppPaths::SettingsFilePath(c.asked);
        EXPECT_EQ(path, onDisk) << c.onDisk;
        EXPECT_EQ(AppPaths::ComDevicePath(2, c.asked), "/dev/ttyUSB0") << c.onDisk;
        EXPECT_TRUE(ProfileFile(path).writeString("Ports", "COM3", "/dev/ttyACM0"));
        EXPECT_EQ(QDir(home.settings()).entryList(QDir::Files), QStringList{c.onDisk});
        EXPECT_EQ(AppPaths::ComDevicePath(3, c.asked), "/dev/ttyACM0") << c.onDisk;
    }
    // With the name as asked there as well, that one counts.
    TempHome home;
    ProfileFile(home.settings() + "NMBRTERM.INI").writeString("Ports", "COM1", "/dev/upper");
    ProfileFile(home.settings() + "nmbrterm.INI").writeString("Ports", "COM1", "/dev/asked");
    EXPECT_EQ(AppPaths::SettingsFilePath("nmbrterm.INI"), home.settings() + "nmbrterm.INI");
    EXPECT_EQ(AppPaths::ComDevicePath(1, "nmbrterm.INI"), "/dev/asked");
}

TEST(AppPaths, ComPortMapping)
{
    TempHome home;
    EXPECT_EQ(AppPaths::ComDevicePath(1), "/dev/ttyS0");
    EXPECT_EQ(AppPaths::ComDevicePath(16), "/dev/ttyS15");
    EXPECT_EQ(AppPaths::ComDevicePath(0), "");
    EXPECT_EQ(AppPaths::ComDevicePath(17), "");
    ProfileFile(home.settings() + "NMBRTERM.INI").writeString("Ports", "COM3", "/dev/ttyACM0");
    EXPECT_EQ(AppPaths::ComDevicePath(3, "NMBRTERM.INI"), "/dev/ttyACM0");
    qputenv("STORMEYE_COM3", "/dev/pts/9");
    EXPECT_EQ(AppPaths::ComDevicePath(3, "NMBRTERM.INI"), "/dev/pts/9");
    qunsetenv("STORMEYE_COM3");
}

TEST(AppPaths, ComPortsNamedInTheRunningProgramsSettingsFile)
{
    // A control names no file: the program's own settings file maps its
    // ports, and the environment still wins.
    TempHome home;
    EXPECT_EQ(AppPaths::ComDevicePath(1), "/dev/ttyS0");
    ProfileFile(home.settings() + AppPaths::ProgramIniName()).writeString("Ports", "COM1", "/dev/ttyUSB0");
    ProfileFile(home.settings() + AppPaths::ProgramIniName()).writeString("Ports", "COM16", "/dev/ttyACM0");
    EXPECT_EQ(AppPaths::ComDevicePath(1), "/dev/ttyUSB0");
    EXPECT_EQ(AppPaths::ComDevicePath(16), "/dev/ttyACM0");
    EXPECT_EQ(AppPaths::ComDevicePath(2), "/dev/ttyS1");
    qputenv("STORMEYE_COM1", "/dev/pts/9");
    EXPECT_EQ(AppPaths::ComDevicePath(1), "/dev/pts/9");
    qunsetenv("STORMEYE_COM1");
}

TEST(AppPaths, ReadingASettingMakesNoSettingsFolder)
{
    TempHome home;
    QTemporaryDir user;
    const QByteArray oldSettings = qgetenv("STORMEYE_SETTINGS");
    const bool hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qunsetenv("STORMEYE_SETTINGS");
    qputenv("XDG_CONFIG_HOME", user.filePath("config").toLocal8Bit());
    const QString ini = AppPaths::SettingsFilePath("nmbrterm.INI");
    EXPECT_EQ(ini, user.filePath("config/stormeye/nmbrterm.INI"));
    EXPECT_EQ(ProfileFile(ini).readString("Signon", "ScrambleKey", "none", 256), "none");
    EXPECT_EQ(AppPaths::ComDevicePath(4), "/dev/ttyS3");
    EXPECT_FALSE(QFileInfo::exists(user.filePath("config")));
    // Writing makes it.
    EXPECT_TRUE(ProfileFile(ini).writeString("Ports", "COM4", "/dev/ttyUSB1"));
    EXPECT_EQ(AppPaths::ComDevicePath(4, "nmbrterm.INI"), "/dev/ttyUSB1");
    qputenv("STORMEYE_SETTINGS", oldSettings);
    if (hadConfig)
        qputenv("XDG_CONFIG_HOME", oldConfig);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

TEST(AppPaths, WithSeparator)
{
    EXPECT_EQ(AppPaths::WithSeparator("/a/b"), "/a/b/");
    EXPECT_EQ(AppPaths::WithSeparator("/a/b/"), "/a/b/");
    EXPECT_EQ(AppPaths::WithSeparator(""), "");
}

TEST(AppPaths, SuiteProgramsLiveBesideTheRunningExecutable)
{
    qunsetenv("STORMEYE_PROGRAMS");
    EXPECT_EQ(AppPaths::SuiteProgram("slotplan"), QCoreApplication::applicationDirPath() + "/slotplan");
    qputenv("STORMEYE_PROGRAMS", "/opt/stormeye/bin/");
    EXPECT_EQ(AppPaths::ProgramsFolder(), "/opt/stormeye/bin/");
    EXPECT_EQ(AppPaths::SuiteProgram("slotplan"), "/opt/stormeye/bin/slotplan");
    qunsetenv("STORMEYE_PROGRAMS");
}

TEST(AppPaths, EditorFromEnvironmentThenSettingsThenDesktopDefault)
{
    TempHome home;
    qunsetenv("STORMEYE_EDITOR");
    const QString ini = "NMBRTERM.INI";
    EXPECT_EQ(AppPaths::EditorCommand(ini), QStringList{"xdg-open"});
    struct Case { const char* text; QStringList command; };
    const Case cases[] = {
        {"mousepad", {"mousepad"}},
        {"  gedit --new-window  ", {"gedit", "--new-window"}},
        {"\"/opt/My Editor/edit\" -n", {"/opt/My Editor/edit", "-n"}},
        {"'/opt/My Editor/edit' -w", {"/opt/My Editor/edit", "-w"}},
        // No shell: its characters are plain arguments.
        {"vi; rm -rf x", {"vi;", "rm", "-rf", "x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ProfileFile(home.settings() + ini).writeString("Programs", "Editor", c.text);
        EXPECT_EQ(AppPaths::EditorCommand(ini), c.command);
    }
    qputenv("STORMEYE_EDITOR", "kate -b");
    EXPECT_EQ(AppPaths::EditorCommand(ini), (QStringList{"kate", "-b"}));
    qunsetenv("STORMEYE_EDITOR");
}

TEST(AppPaths, TestsRunWithAHomeInsideTheBuildTree)
{
    // Qt's own per-user settings (the file dialog's QtProject.conf) and the
    // settings folder a test forgets to name stay below the build tree.
    const QString homes = QStringLiteral(STORMEYE_TEST_HOMES "/");
    EXPECT_TRUE(QDir::homePath().startsWith(homes)) << QDir::homePath().toStdString();
    const QSettings qt(QSettings::UserScope, QStringLiteral("QtProject"));
    EXPECT_TRUE(qt.fileName().startsWith(QDir::homePath() + QLatin1Char('/'))) << qt.fileName().toStdString();
    const QByteArray oldSettings = qgetenv("STORMEYE_SETTINGS");
    qunsetenv("STORMEYE_SETTINGS");
    EXPECT_TRUE(AppPaths::SettingsFilePath("nmbrterm.INI").startsWith(QDir::homePath() + QLatin1Char('/')));
    qputenv("STORMEYE_SETTINGS", oldSettings);
}

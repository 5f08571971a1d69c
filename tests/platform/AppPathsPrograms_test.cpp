// The programs the retrieval hands on to: wxload in the program folder,
// the picture viewer from the environment, the settings file or xdg-open,
// and file names found without regard to case.
#include "AppPaths.h"
#include "ProfileFile.h"

#include "TestEnv.h"

#include <gtest/gtest.h>

TEST(AppPathsPrograms, WxloadLivesInTheProgramFolder)
{
    TempHome home;
    EXPECT_EQ(AppPaths::WxloadPath(), home.home() + QStringLiteral("wxload"));
}

TEST(AppPathsPrograms, PictureViewerFromEnvironmentThenSettingsThenXdgOpen)
{
    TempHome home;
    qunsetenv("STORMEYE_PICTURE_VIEWER");
    EXPECT_EQ(AppPaths::PictureViewerCommand(), QStringList{QStringLiteral("xdg-open")});
    ProfileFile(AppPaths::SettingsFilePath(AppPaths::ProgramIniName()))
        .writeString(QStringLiteral("Programs"), QStringLiteral("PictureViewer"),
                     QStringLiteral("\"/opt/my viewer/show\" --fit"));
    EXPECT_EQ(AppPaths::PictureViewerCommand(),
              (QStringList{QStringLiteral("/opt/my viewer/show"), QStringLiteral("--fit")}));
    qputenv("STORMEYE_PICTURE_VIEWER", "eog -f");
    EXPECT_EQ(AppPaths::PictureViewerCommand(), (QStringList{QStringLiteral("eog"), QStringLiteral("-f")}));
    qunsetenv("STORMEYE_PICTURE_VIEWER");
}

TEST(AppPathsPrograms, FindNoCasePrefersTheExactName)
{
    TempHome home;
    const QString data = home.path(QStringLiteral("data/"));
    EXPECT_EQ(AppPaths::FindNoCase(data, QStringLiteral("nmbr.scr")), data + QStringLiteral("nmbr.scr"));
    home.writeFile(QStringLiteral("data/NMBR.scr"), "a");
    EXPECT_EQ(AppPaths::FindNoCase(data, QStringLiteral("nmbr.scr")), data + QStringLiteral("NMBR.scr"));
    home.writeFile(QStringLiteral("data/nmbr.scr"), "b");
    EXPECT_EQ(AppPaths::FindNoCase(data, QStringLiteral("nmbr.scr")), data + QStringLiteral("nmbr.scr"));
}

TEST(AppPathsPrograms, DataFilesAreFoundInAnyLetterCase)
{
    TempHome home;
    EXPECT_EQ(AppPaths::DataFolder(), home.path(QStringLiteral("data/")));
    EXPECT_EQ(AppPaths::DataFile(QStringLiteral("timezone.dat")), home.path(QStringLiteral("data/timezone.dat")));
    home.writeFile(QStringLiteral("data/TIMEZONE.DAT"), "x");
    home.writeFile(QStringLiteral("data/Modems.Dat"), "x");
    EXPECT_EQ(AppPaths::DataFile(QStringLiteral("timezone.dat")), home.path(QStringLiteral("data/TIMEZONE.DAT")));
    EXPECT_EQ(AppPaths::DataFile(QStringLiteral("MODEMS.DAT")), home.path(QStringLiteral("data/Modems.Dat")));
}

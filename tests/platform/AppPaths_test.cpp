#include "AppPaths.h"
#include "ProfileFile.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

TEST(AppPaths, FoldersFromEnvironmentEndWithSeparator)
{
    TempHome home;
    EXPECT_EQ(AppPaths::ProgramFolder(), home.home());
    EXPECT_EQ(AppPaths::SettingsFolder(), home.settings());
    EXPECT_EQ(AppPaths::SettingsFilePath("NMBRTERM.INI"), home.settings() + "NMBRTERM.INI");
    EXPECT_TRUE(AppPaths::EnterProgramFolder());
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

TEST(AppPaths, WithSeparator)
{
    EXPECT_EQ(AppPaths::WithSeparator("/a/b"), "/a/b/");
    EXPECT_EQ(AppPaths::WithSeparator("/a/b/"), "/a/b/");
    EXPECT_EQ(AppPaths::WithSeparator(""), "");
}

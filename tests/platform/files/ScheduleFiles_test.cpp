// The schedule file and time-zone table as both programs read them, and
// files written for the owner only.
#include "files/PrivateFile.h"
#include "files/ScheduleFiles.h"

#include "TestFiles.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace ScheduleFiles;

TEST(ScheduleFiles, ReadsHeaderAndEntriesAsWritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("scheddd.dat"));
    const ScheduleHeader header{QStringLiteral("EST"), 60};
    const QList<ScheduleEntry> entries = {{QStringLiteral("00:00 GMT"), QString()},
                                          {QStringLiteral("01:00"), QStringLiteral("Data: ")},
                                          {QStringLiteral("02:00"), QStringLiteral("Sat Photo: ")}};
    const QByteArray bytes = ScheduleBytes(header, entries);
    EXPECT_EQ(bytes, QByteArray("\"EST\",#01:00:00#\r\n\"00:00\",\"\"\r\n\"01:00\",\"Data: \"\r\n"
                                "\"02:00\",\"Sat Photo: \"\r\n"));
    TestFiles::writeFile(path, bytes);
    ScheduleHeader h;
    QList<ScheduleEntry> got;
    QString error;
    ASSERT_TRUE(ReadSchedule(path, &h, &got, -1, &error));
    EXPECT_EQ(h.zone, QStringLiteral("EST"));
    EXPECT_EQ(h.increment, 60);
    ASSERT_EQ(got.size(), 3);
    EXPECT_EQ(got[1].event, QStringLiteral("Data: "));
    EXPECT_EQ(got[2].time, QStringLiteral("02:00"));
    // A limit stops the reading; an unknown spacing reads as 0:30.
    TestFiles::writeFile(path, "\"X\",#00:07:00#\r\n\"00:00\",\"\"\r\n\"00:07\",\"Data: \"\r\n\"00:14\"");
    ASSERT_TRUE(ReadSchedule(path, &h, &got, 1, &error));
    EXPECT_EQ(h.increment, 30);
    EXPECT_EQ(got.size(), 1);
    ASSERT_TRUE(ReadSchedule(path, &h, &got, -1, &error));
    EXPECT_EQ(got.size(), 2);  // the cut last line is left out
    EXPECT_FALSE(ReadSchedule(dir.filePath(QStringLiteral("none.dat")), &h, &got, -1, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("none.dat")));
}

TEST(ScheduleFiles, TimeZonesRoundAndTheLastNameWins)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("timezone.dat"));
    TestFiles::writeFile(path, "\"EST\",-5\r\n\"est\",3\r\n\"IST\",5.5\r\n\"X\",4.5\r\n\"EST\",-4\r\n");
    QList<TimeZoneEntry> zones;
    QString error;
    ASSERT_TRUE(ReadTimeZoneTable(path, &zones, &error));
    std::int16_t offset = 99;
    EXPECT_TRUE(LookUpZone(zones, QStringLiteral("EST"), &offset));
    EXPECT_EQ(offset, -4);
    EXPECT_TRUE(LookUpZone(zones, QStringLiteral("IST"), &offset));
    EXPECT_EQ(offset, 6);  // 5.5 to the even neighbour
    EXPECT_TRUE(LookUpZone(zones, QStringLiteral("X"), &offset));
    EXPECT_EQ(offset, 4);
    offset = 7;
    EXPECT_FALSE(LookUpZone(zones, QStringLiteral("Est"), &offset));
    EXPECT_EQ(offset, 7);
    TestFiles::writeFile(path, "\"A\",1\r\n\"B\",east\r\n");
    EXPECT_FALSE(ReadTimeZoneTable(path, &zones, &error));
    EXPECT_EQ(zones.size(), 1);  // the lines before the fault
}

TEST(PrivateFile, WrittenForTheOwnerOnlyEvenOverALooserFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("nmbr.inf"));
    TestFiles::writeFile(path, "old");
    QFile(path).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther |
                               QFileDevice::ReadGroup);
    QString error;
    ASSERT_TRUE(PrivateFile::Write(path, "\"1\",\"2\",\"3\"\r\n", &error));
    EXPECT_EQ(TestFiles::readFile(path), QByteArray("\"1\",\"2\",\"3\"\r\n"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(PrivateFile::Write(dir.filePath(QStringLiteral("no/such/folder")), "x", &error));
    EXPECT_FALSE(error.isEmpty());
}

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
    TimeZoneTable table;
    QString error;
    ASSERT_TRUE(ReadTimeZoneTable(path, &table, &error));
    EXPECT_TRUE(table.passedOver.isEmpty());
    EXPECT_TRUE(PassedOverReport(table).isEmpty());
    std::int16_t offset = 99;
    EXPECT_TRUE(LookUpZone(table.zones, QStringLiteral("EST"), &offset));
    EXPECT_EQ(offset, -4);
    EXPECT_TRUE(LookUpZone(table.zones, QStringLiteral("IST"), &offset));
    EXPECT_EQ(offset, 6);  // 5.5 to the even neighbour
    EXPECT_TRUE(LookUpZone(table.zones, QStringLiteral("X"), &offset));
    EXPECT_EQ(offset, 4);
    offset = 7;
    EXPECT_FALSE(LookUpZone(table.zones, QStringLiteral("Est"), &offset));
    EXPECT_EQ(offset, 7);
    EXPECT_FALSE(ReadTimeZoneTable(dir.filePath(QStringLiteral("none.dat")), &table, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("none.dat")));
}

// A damaged line is passed over and named; the lines after it still count.
TEST(ScheduleFiles, DamagedTimeZoneLinesArePassedOverAndNamed)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("timezone.dat"));
    struct Case {
        const char* text;
        int zones;
        QList<int> passedOver;
        const char* report;
    };
    const Case cases[] = {
        {"\"CST\",-6\r\n\"BAD\",x\r\n\"EST\",-5\r\n", 2, {2}, "Line 2 of the time zone table"},
        // one field, three fields, an offset out of range, a quote left open
        // (it ends with its line); blank lines are no fault
        {"\"A\"\n\"B\",1,2\n\r\n\"C\",99999\r\"D,-4\r\n\"EST\",-5", 1, {1, 2, 4, 5},
         "Lines 1, 2, 4 and 5 of the time zone table"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TestFiles::writeFile(path, c.text);
        TimeZoneTable table;
        QString error;
        ASSERT_TRUE(ReadTimeZoneTable(path, &table, &error));
        EXPECT_EQ(table.zones.size(), c.zones);
        EXPECT_EQ(table.passedOver, c.passedOver);
        std::int16_t offset = 0;
        EXPECT_TRUE(LookUpZone(table.zones, QStringLiteral("EST"), &offset));
        EXPECT_EQ(offset, -5);
        const QString report = PassedOverReport(table);
        const QString expected = QString::fromLatin1(c.report) + QStringLiteral(" \"") + path + QStringLiteral("\" ");
        EXPECT_TRUE(report.startsWith(expected)) << report.toStdString();
    }
    // Many lines: the first ten and how many more.
    QByteArray many;
    for (int i = 0; i < 14; ++i)
        many += "junk\r\n";
    TestFiles::writeFile(path, many);
    TimeZoneTable table;
    QString error;
    ASSERT_TRUE(ReadTimeZoneTable(path, &table, &error));
    EXPECT_TRUE(PassedOverReport(table).startsWith(QStringLiteral("Lines 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 and 4 more ")));
}

TEST(ScheduleFiles, ScheduleTimesAreExactlyHoursAndMinutes)
{
    for (const char* good : {"00:00", "09:05", "23:59"})
        EXPECT_TRUE(IsScheduleTime(QString::fromLatin1(good))) << good;
    for (const char* bad : {"3:00", "24:00", "12:60", "12:5", " 12:05", "12:05 ", "12.05", "1a:00", "12:00:00", ""})
        EXPECT_FALSE(IsScheduleTime(QString::fromLatin1(bad))) << bad;
    EXPECT_TRUE(BadTimesReport(QStringLiteral("/d/scheddd.dat"), {}).isEmpty());
    EXPECT_TRUE(BadTimesReport(QStringLiteral("/d/scheddd.dat"), {3, 7})
                    .startsWith(QStringLiteral("Lines 3 and 7 of the schedule file \"/d/scheddd.dat\" were passed over")));
}

TEST(ScheduleFiles, EntriesKnowTheirLines)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("scheddd.dat"));
    // A lone CR ends a line too; a blank line is counted.
    TestFiles::writeFile(path, "\"GMT\",#00:30:00#\r\n\"00:00\",\"Data: \"\r\r\n\"3:00\",\"Data: \"\n\"04:00\",\"\"");
    ScheduleHeader h;
    QList<ScheduleEntry> got;
    QString error;
    ASSERT_TRUE(ReadSchedule(path, &h, &got, -1, &error));
    ASSERT_EQ(got.size(), 3);
    EXPECT_EQ(got[0].line, 2);
    EXPECT_EQ(got[1].time, QStringLiteral("3:00"));
    EXPECT_EQ(got[1].line, 4);
    EXPECT_EQ(got[2].line, 5);
}

// Each line is one entry: a line with a field too few or too many spoils
// its own entry only, and the lines after it are read as written.
TEST(ScheduleFiles, ADamagedLineSpoilsOnlyItsOwnEntry)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("scheddd.dat"));
    struct Case {
        const char* what;
        QByteArray line3;       // the damaged line
        const char* time;       // what its entry holds
        const char* event;
    };
    const Case cases[] = {
        {"the event left out", "\"01:00\"", "01:00", ""},
        {"a field too many", "\"01:00\",\"Data: \",\"x\"", "01:00", "Data: "},
        {"the time left out", "\"Sat Photo: \"", "Sat Photo: ", ""},
        {"a quote left open", "\"01:00\",\"Data: ", "01:00", "Data: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestFiles::writeFile(path, "\"GMT\",#01:00:00#\r\n\"00:00\",\"\"\r\n" + c.line3 +
                                       "\r\n\"02:00\",\"Sat Photo: \"\r\n\"03:00\",\"Data: \"\r\n");
        ScheduleHeader h;
        QList<ScheduleEntry> got;
        QString error;
        ASSERT_TRUE(ReadSchedule(path, &h, &got, -1, &error));
        EXPECT_EQ(h.increment, 60);
        ASSERT_EQ(got.size(), 4);
        EXPECT_EQ(got[1].time, QString::fromLatin1(c.time));
        EXPECT_EQ(got[1].event, QString::fromLatin1(c.event));
        EXPECT_EQ(got[1].line, 3);
        EXPECT_EQ(got[2].time, QStringLiteral("02:00"));
        EXPECT_EQ(got[2].event, QStringLiteral("Sat Photo: "));
        EXPECT_EQ(got[3].time, QStringLiteral("03:00"));
        EXPECT_EQ(got[3].event, QStringLiteral("Data: "));
        EXPECT_EQ(got[3].line, 5);
    }
    // A header cut after the zone is no header.
    TestFiles::writeFile(path, "\"GMT\"\r\n\"00:00\",\"\"\r\n");
    ScheduleHeader h;
    QList<ScheduleEntry> got;
    QString error;
    EXPECT_FALSE(ReadSchedule(path, &h, &got, -1, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("no header line")));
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

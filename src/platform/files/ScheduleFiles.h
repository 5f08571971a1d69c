#pragma once
// The retrieval schedule's two files in the data folder, shared by the
// schedule editor (which writes the schedule) and the modem program's
// auto-dialer (which reads it):
//
//   schedule file ("scheddd.dat", "sched.dat"), CR LF lines:
//     "EST",#00:30:00#          zone name, row spacing
//     "00:00",""                one line per row: GMT time, event text
//     "00:30","Data: "          ("", "Data: " or "Sat Photo: ")
//
//   time-zone table ("timezone.dat"), one zone a line:
//     "EST",-5                  zone name, offset in hours (local = GMT + offset)
//
// Times of day are kept as minutes after midnight.
#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>

namespace ScheduleFiles {

// "hh:mm" (24-hour clock) of a time of day in minutes, wrapped into the day.
QString FormatHHMM(int minutes);
// "hh:mm" or "hh:mm:ss" as minutes; -1 when it is no time of day.
int ParseTime(const QString& text);
// True for the four row spacings the editor can set (60, 30, 15, 5).
bool IsKnownIncrement(int minutes);

// One line of the time-zone table.
struct TimeZoneEntry {
    QString name;
    std::int16_t offset = 0;
};

// The time-zone table as both programs read it: the lines that give a
// zone, in order, and the numbers (from 1) of the lines passed over
// because they do not (not two fields, or an offset that is no number).
struct TimeZoneTable {
    QString path;
    QList<TimeZoneEntry> zones;
    QList<int> passedOver;
};

// The time-zone table of the data folder, "timezone.dat" in any letter case.
QString TimeZoneTablePath();

// Reads the time-zone table at path, every line in order; a damaged line is
// passed over and noted, the lines after it still count. A fractional
// offset is rounded to the nearest whole hour, a half to the even
// neighbour. False with a text for the user in *error only when the file
// cannot be read.
bool ReadTimeZoneTable(const QString& path, TimeZoneTable* table, QString* error);

// The text that tells the user which lines of the table were passed over;
// empty when none were.
QString PassedOverReport(const TimeZoneTable& table);

// The offset of the last line named exactly `name` (case counts); false
// when no line is, and *offset is left alone.
bool LookUpZone(const QList<TimeZoneEntry>& zones, const QString& name, std::int16_t* offset);

struct ScheduleHeader {
    QString zone;
    int increment = 30;  // minutes; an unknown spacing is read as 30
};

struct ScheduleEntry {
    QString time;   // "hh:mm" as written
    QString event;  // "", "Data: " or "Sat Photo: "
    int line = 0;   // the file's line the entry was read from, counted from 1
};

// Reads the header and at most maxEntries data lines (all when negative),
// in file order (a last line without its event is left out). Each line is
// read on its own and gives one entry: a quote left open ends with its
// line, a line without its event gives an entry without one, and fields
// after the second are passed over; blank lines give none. False with a text
// for the user when the file cannot be read or has no header; a file that
// ends early is no error here (the caller sees how many entries came back).
bool ReadSchedule(const QString& path, ScheduleHeader* header, QList<ScheduleEntry>* entries, int maxEntries,
                  QString* error);

// True for a GMT time as the schedule holds it: exactly "hh:mm", 00 to 23
// hours and 00 to 59 minutes.
bool IsScheduleTime(const QString& text);

// The text that tells the user which lines of the schedule file at path
// were passed over because their time is no such time; empty for none.
QString BadTimesReport(const QString& path, const QList<int>& lines);

// The bytes of a schedule file: the header, then one line per entry (the
// first five characters of each time).
QByteArray ScheduleBytes(const ScheduleHeader& header, const QList<ScheduleEntry>& entries);

}  // namespace ScheduleFiles

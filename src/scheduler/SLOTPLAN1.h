#pragma once
// The scheduler's start-up module: the state every window of slotplan
// shares, the time table, the time-zone table and the schedule file.
// Times of day are kept as minutes after midnight.
#include "files/ScheduleFiles.h"

#include <QList>
#include <QString>
#include <array>
#include <cstdint>

class QWidget;

namespace SLOTPLAN1 {

constexpr int MaxRows = 290;

extern int StartTime;        // 00:00
extern int EndTime;          // 23:59
extern int TimeIncrement;    // row spacing in minutes: 60, 30, 15 or 5
extern QString TimeZoneName;
extern std::int16_t TZOffsetHours;
extern QString CommandMode;
extern QString ScheduleFileName;
extern std::int32_t RowCount;
extern std::array<QString, MaxRows> GMTTimes;
extern std::array<QString, MaxRows> LocalTimes;
extern std::array<QString, MaxRows> RetrieveEvents;
extern std::array<QString, MaxRows> ScheduleLabels;
extern QString LineTime;
extern QString LineEvent;

// Puts the whole module state back to its state at program start.
void Reset();

// The data folder (program folder followed by "data/"); its files are
// found in any letter case (AppPaths::DataFile).
QString DataFolder();

// "hh:mm" (24-hour clock) and "hh:mm AM/PM" of a time of day in minutes.
QString FormatHHMM(int minutes);
QString FormatAmPm(int minutes);

// True for the four increments the program can set.
bool IsKnownIncrement(int minutes);

// One line of the time-zone table, and the table as read.
using TimeZoneEntry = ScheduleFiles::TimeZoneEntry;
using TimeZoneTable = ScheduleFiles::TimeZoneTable;

// Reads "timezone.dat" of the data folder (damaged lines passed over and
// noted in the table). Returns false and a text for the user in *error when
// it cannot be read.
bool ReadTimeZoneTable(TimeZoneTable* table, QString* error);

// The offset of the last line named exactly `name`; false when none is.
bool LookUpZone(const QList<TimeZoneEntry>& zones, const QString& name, std::int16_t* offset);

// Fills the rows from the increment and the zone offset (the table part of
// the rebuild): GMT and local times, blank labels, no events; sets RowCount.
void FillRows();

// The schedule file (format in files/ScheduleFiles.h), ScheduleFileName in
// the data folder in any letter case.
// Reads the header of the schedule file into TimeZoneName/TimeIncrement.
// An increment other than the four known is read as 0:30. Returns false
// (with a text for the user) when the file is missing or its header is
// unreadable; the state then keeps its values.
bool ReadScheduleHeader(QString* error);
// Reads the header again and then one data line per row into
// RetrieveEvents, by position. Returns false with a text when the file is
// missing or holds fewer lines than there are rows (rows without a line
// stay empty).
bool ReadScheduleEvents(QString* error);
// The bytes of the file for the current state.
QByteArray ScheduleFileBytes();
// Writes the file whole through a temporary file in the data folder that
// replaces the old file (the one read, whatever its letter case) only when
// it was written completely.
bool WriteScheduleFile(QString* error);

// The advisory timetable.
enum class TimeSet { Full, ThreeHourly, TwoHourly, Outlook };
bool InSet(TimeSet set, const QString& hhmm);

// Centres a window on its screen in one move: left = (screen width −
// width) \ 2 and top = (screen height − height) \ 2, computed in whole
// twips and truncated.
void CenterForm(QWidget* form);

}  // namespace SLOTPLAN1

#pragma once
// The auto-dialer's part of the start-up module: the kept schedule
// entries, the zone offset, the GMT clock and the next entry, the flag of a
// scheduled retrieval, and the menu item that starts and ends the
// auto-dialer window.
#include <QDateTime>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>

class QAction;
class QLocale;
class schedtimer;

namespace COMMDESK1 {

constexpr int MaxScheduleEntries = 288;

// GMT time "hh:mm" and event text ("Data: ", "Sat Photo: ") of each kept
// entry, in file order.
extern std::array<QString, MaxScheduleEntries> ScheduleTimes;
extern std::array<QString, MaxScheduleEntries> ScheduleKinds;
extern std::int16_t ScheduleCount;
extern QString TimeZoneName;
extern int TimeIncrement;  // minutes; read and not used
// Whole hours, local time = GMT + offset.
extern std::int16_t TZOffsetHours;
extern QDateTime GMTNow;
extern QString GMTClock;
// Position, counted from 1, of the next entry.
extern std::int16_t NextEventIndex;
// -1 while a scheduled retrieval has been handed to the main window.
extern std::int16_t AutoRetrieval;
// The archive to fetch ("NMBR.ZIP", "NMBR1.ZIP", "NMBR2.ZIP").
extern QString DataZipName;
// The file the photo archive lists (the last one listed).
extern QString ListedFileName;

// The local date and time the auto-dialer works from. Tests move it with
// SetLocalClock; an empty function puts the real clock back.
QDateTime LocalNow();
void SetLocalClock(std::function<QDateTime()> clock);

// GMTNow = local time − TZOffsetHours, GMTClock its "hh:mm".
void ComputeGMT();
// The time in the locale's long time format without the zone's name, and
// without the brackets some locales put around it ("21:05:07 (CET)" in
// Catalan or Croatian becomes "21:05:07", not "21:05:07 ()").
QString LocalTimeText(const QLocale& locale, const QTime& time);
// Sets GMTNow, GMTClock and NextEventIndex: the first entry when the clock
// stands before the first or at or after the last entry, else the entry
// after the pair the clock falls between. Does nothing without entries.
void FindNextScheduledEvent();
// Paints the auto-dialer's four panels green.
void ResetSchedulePanels();

// The main window's retrieval timer, started when an entry falls due.
void SetRetrievalTimerStarter(std::function<void()> start);
void StartRetrievalTimer();

// The menu item "Start &Autodialer" / "End &Autodialer" whose caption
// follows the window; without one registered, the main window's action
// named "sad" is used when there is one.
void SetAutodialerItem(QAction* sad);
QString AutodialerCaption();
void SetAutodialerCaption(const QString& caption);
// The menu item's handler: opens the auto-dialer window modeless, or
// closes it.
void sad_Click();
// The open auto-dialer window, or none.
schedtimer* AutoDialerWindow();
// Called by the window as it closes.
void AutoDialerClosed(schedtimer* window);

// After a scheduled retrieval: clears AutoRetrieval, finds the next entry
// and starts the auto-dialer's clock again (loading the window anew when
// it was closed meanwhile). `arrived` is shown as the last event's result
// ("OK" or "Failed").
void RearmAutoDialer(bool arrived);

}  // namespace COMMDESK1

#include "COMMDESK1Schedule.h"

#include "COMMDESK1.h"
#include "Form1.h"
#include "schedtimer.h"

#include <QAction>
#include <QLocale>
#include <QPointer>
#include <QTimer>

namespace COMMDESK1 {

std::array<QString, MaxScheduleEntries> ScheduleTimes;
std::array<QString, MaxScheduleEntries> ScheduleKinds;
std::int16_t ScheduleCount = 0;
QString TimeZoneName;
int TimeIncrement = 0;
std::int16_t TZOffsetHours = 0;
QDateTime GMTNow;
QString GMTClock;
std::int16_t NextEventIndex = 0;
std::int16_t AutoRetrieval = 0;
QString ListedFileName;

namespace {
std::function<QDateTime()> g_clock;
std::function<void()> g_startRetrieval;
QPointer<QAction> g_sad;
QString g_sadCaption = QStringLiteral("Start &Autodialer");
QPointer<schedtimer> g_window;
}  // namespace

QDateTime LocalNow() { return g_clock ? g_clock() : QDateTime::currentDateTime(); }

void SetLocalClock(std::function<QDateTime()> clock) { g_clock = std::move(clock); }

void ComputeGMT()
{
    // The local date and time taken as a plain calendar value, so that the
    // subtraction knows nothing of summer time.
    const QDateTime local = LocalNow();
    const QDateTime plain(local.date(), QTime(local.time().hour(), local.time().minute(), local.time().second()),
                          Qt::UTC);
    GMTNow = plain.addSecs(-3600LL * TZOffsetHours);
    GMTClock = GMTNow.toString(QStringLiteral("HH:mm"));
}

QString LocalTimeText(const QLocale& locale, const QTime& time)
{
    // The zone is the unquoted "t" (a run of them); an opening bracket
    // before it and a closing one after it, with the blanks between, go
    // with it. Quoted text stays as it is.
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            out += c;
            continue;
        }
        if (quoted || c != QLatin1Char('t')) {
            out += c;
            continue;
        }
        qsizetype end = i;
        while (end < format.size() && format.at(end) == QLatin1Char('t'))
            ++end;
        QString kept = out;
        while (kept.endsWith(QLatin1Char(' ')))
            kept.chop(1);
        const bool opened = kept.endsWith(QLatin1Char('(')) || kept.endsWith(QLatin1Char('['));
        qsizetype after = end;
        while (after < format.size() && format.at(after) == QLatin1Char(' '))
            ++after;
        const bool closed = after < format.size() &&
                            (format.at(after) == QLatin1Char(')') || format.at(after) == QLatin1Char(']'));
        if (opened && closed) {
            kept.chop(1);
            out = kept;
            end = after + 1;
        }
        i = end - 1;
    }
    return locale.toString(time, out.simplified());
}

void FindNextScheduledEvent()
{
    ComputeGMT();
    if (ScheduleCount < 1)
        return;
    const int last = qMin<int>(ScheduleCount, MaxScheduleEntries) - 1;
    if (GMTClock < ScheduleTimes[0] || GMTClock >= ScheduleTimes[last]) {
        NextEventIndex = 1;
        return;
    }
    for (int i = 1; i <= last; ++i)
        if (ScheduleTimes[i - 1] <= GMTClock && GMTClock < ScheduleTimes[i])
            NextEventIndex = std::int16_t(i + 1);
}

void ResetSchedulePanels()
{
    if (g_window) {
        const QColor green(0, 128, 0);
        for (const char* name : {"LayoutPanel1", "LayoutPanel2", "LayoutPanel3", "LayoutPanel4"}) {
            QWidget* w = g_window->findChild<QWidget*>(QString::fromLatin1(name));
            if (!w)
                continue;
            QPalette p = w->palette();
            p.setColor(QPalette::Window, green);
            w->setPalette(p);
        }
    }
}

void SetRetrievalTimerStarter(std::function<void()> start) { g_startRetrieval = std::move(start); }

void StartRetrievalTimer()
{
    if (g_startRetrieval)
        g_startRetrieval();
}

void SetAutodialerItem(QAction* sad)
{
    g_sad = sad;
    if (g_sad)
        g_sad->setText(g_sadCaption);
}

QString AutodialerCaption() { return g_sadCaption; }

void SetAutodialerCaption(const QString& caption)
{
    g_sadCaption = caption;
    if (!g_sad && MainForm())
        g_sad = MainForm()->findChild<QAction*>(QStringLiteral("sad"));
    if (g_sad)
        g_sad->setText(caption);
}

schedtimer* AutoDialerWindow() { return g_window; }

void AutoDialerClosed(schedtimer* window)
{
    if (g_window == window)
        g_window = nullptr;
}

static void openWindow()
{
    auto* w = new schedtimer;
    g_window = w;
    w->Form_Load();  // closes itself when there is nothing to do
}

void sad_Click()
{
    if (AutodialerCaption() == QLatin1String("Start &Autodialer")) {
        SetAutodialerCaption(QStringLiteral("End &Autodialer"));
        if (g_window)
            g_window->close();  // a window loaded again by a re-arm
        openWindow();
    } else {
        SetAutodialerCaption(QStringLiteral("Start &Autodialer"));
        if (g_window)
            g_window->close();
    }
}

void RearmAutoDialer(bool arrived)
{
    AutoRetrieval = 0;
    FindNextScheduledEvent();
    if (g_window) {
        g_window->setLastEventResult(arrived ? QStringLiteral("OK") : QStringLiteral("Failed"));
        // The entry just found, not the one that fired, until the clock's
        // next tick 50 seconds on.
        g_window->ShowNextScheduledEvent();
        g_window->Timer1()->start();
    } else {
        // The window was closed during the retrieval: its clock loads it
        // again, with both files read anew.
        openWindow();
    }
}

}  // namespace COMMDESK1

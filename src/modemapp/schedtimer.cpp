#include "schedtimer.h"

#include "AppPaths.h"
#include "COMMCTRL.h"
#include "COMMDESK1Schedule.h"
#include "MsgBox.h"
#include "files/ScheduleFiles.h"
#include "ui_schedtimer.h"

#include <QCloseEvent>
#include <QLocale>
#include <QTimer>

using namespace COMMDESK1;

schedtimer::schedtimer(QWidget* parent) : QWidget(parent, Qt::Window), ui(std::make_unique<Ui::schedtimer>())
{
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    // Light text, so that it reads on the green of the panels.
    QPalette light = ui->LayoutPanel1->palette();
    light.setColor(QPalette::WindowText, Qt::white);
    ui->LayoutPanel1->setPalette(light);
    m_timer = new QTimer(this);
    m_timer->setObjectName(QStringLiteral("Timer1"));
    m_timer->setInterval(100);
    connect(m_timer, &QTimer::timeout, this, &schedtimer::Timer1_Timer);
}

schedtimer::~schedtimer() = default;

void schedtimer::readFiles()
{
    const QString path = AppPaths::DataFile(QStringLiteral("scheddd.dat"));
    ScheduleFiles::ScheduleHeader header;
    QList<ScheduleFiles::ScheduleEntry> entries;
    QString error;
    ScheduleCount = 0;
    if (ScheduleFiles::ReadSchedule(path, &header, &entries, -1, &error)) {
        TimeZoneName = header.zone;
        TimeIncrement = header.increment;
        // Entries without an event are dropped; a day has at most 288. An
        // entry whose time is no "hh:mm" could never come due (the times
        // are compared as text) and would hold up every later one: it is
        // passed over, and the user told once.
        QList<int> badTimes;
        for (const ScheduleFiles::ScheduleEntry& e : entries) {
            if (e.event.isEmpty() || ScheduleCount >= MaxScheduleEntries)
                continue;
            if (!ScheduleFiles::IsScheduleTime(e.time)) {
                badTimes.append(e.line);
                continue;
            }
            ScheduleTimes[ScheduleCount] = e.time;
            ScheduleKinds[ScheduleCount] = e.event;
            ++ScheduleCount;
        }
        if (!badTimes.isEmpty())
            MsgBox::Show(ScheduleFiles::BadTimesReport(path, badTimes), MsgBox::Exclamation);
    } else {
        MsgBox::Show(error, MsgBox::Exclamation);
    }

    ScheduleFiles::TimeZoneTable zones;
    const bool readable = ScheduleFiles::ReadTimeZoneTable(ScheduleFiles::TimeZoneTablePath(), &zones, &error);
    if (ScheduleCount > 0) {
        if (!readable)
            MsgBox::Show(error, MsgBox::Exclamation);
        else if (!zones.passedOver.isEmpty())
            MsgBox::Show(ScheduleFiles::PassedOverReport(zones), MsgBox::Exclamation);
    }
    ScheduleFiles::LookUpZone(zones.zones, TimeZoneName, &TZOffsetHours);
}

bool schedtimer::Form_Load()
{
    if (!isMinimized() && !isMaximized())
        COMMCTRL::CenterForm(this);
    readFiles();
    if (ScheduleCount == 0) {
        MsgBox::Show(QStringLiteral("No Events Scheduled.  Use schedule function to set up events."),
                     MsgBox::OKOnly | MsgBox::Critical, QStringLiteral("Error"));
        close();
        return false;
    }
    show();
    FindNextScheduledEvent();
    ResetSchedulePanels();
    m_timer->start();
    return true;
}

namespace {

// Whether the GMT clock, moving from `before` to `now`, went past the
// entry's minute without a tick in it: the clock set forward, a change to
// summer time, the machine waking from sleep. A clock set back never is.
bool passedOver(const QDateTime& before, const QDateTime& now, const QString& entry)
{
    if (!before.isValid() || !ScheduleFiles::IsScheduleTime(entry))
        return false;
    const QTime at(entry.left(2).toInt(), entry.mid(3).toInt());
    const QDateTime lastMinute(before.date(), QTime(before.time().hour(), before.time().minute()), Qt::UTC);
    const QDateTime thisMinute(now.date(), QTime(now.time().hour(), now.time().minute()), Qt::UTC);
    QDateTime due(before.date(), at, Qt::UTC);
    if (due <= lastMinute)
        due = due.addDays(1);
    return due < thisMinute;
}

}  // namespace

void schedtimer::Timer1_Timer()
{
    const QDateTime before = GMTNow;
    ComputeGMT();
    ui->localtime->setText(QStringLiteral("Local: ") + LocalTimeText(QLocale::system(), LocalNow().time()));
    ui->gmttimel->setText(QStringLiteral("GMT: ") + GMTClock);

    int e = NextEventIndex - 1;
    if (e < 0 || e >= ScheduleCount)
        return;
    if (ScheduleTimes[e] != GMTClock && passedOver(before, GMTNow, ScheduleTimes[e])) {
        // The entry's minute was jumped over: the schedule goes on with the
        // entry after the present time instead of waiting a day for it.
        // An entry of the very minute the clock came to is still due.
        FindNextScheduledEvent();
        e = NextEventIndex - 1;
        const int previous = (e + ScheduleCount - 1) % ScheduleCount;
        if (ScheduleTimes[previous] == GMTClock) {
            e = previous;
            NextEventIndex = std::int16_t(e + 1);
        }
        showNextEvent(e);
    }
    if (ScheduleTimes[e] == GMTClock) {
        m_timer->stop();
        m_timer->setInterval(50000);
        AutoRetrieval = -1;
        ResetSchedulePanels();
        if (ScheduleKinds[e] == QLatin1String("Data: "))
            DataZipName = QStringLiteral("NMBR.ZIP");
        else if (ScheduleKinds[e] == QLatin1String("Sat Photo: "))
            DataZipName = QStringLiteral("NMBR1.ZIP");
        // The next-event labels name this entry also when no tick showed it
        // before (it fell due at the first tick after a re-arm).
        showNextEvent(e);
        ui->Lastevent->setText(ui->Nextevent->text());
        ui->Lasteventtime->setText(ui->Nexteventtime->text());
        ui->Lasteventresult->setText(QStringLiteral("OK"));
        ResetSchedulePanels();
        StartRetrievalTimer();
    } else {
        showNextEvent(e);
    }
}

void schedtimer::showNextEvent(int e)
{
    ui->Nexteventtime->setText(ScheduleTimes[e] + QStringLiteral(" GMT"));
    if (ScheduleKinds[e] == QLatin1String("Data: "))
        ui->Nextevent->setText(QStringLiteral("Data Retrieval"));
    else if (ScheduleKinds[e] == QLatin1String("Sat Photo: "))
        ui->Nextevent->setText(QStringLiteral("Satellite Photo Retrieval"));
}

void schedtimer::setLastEventResult(const QString& result) { ui->Lasteventresult->setText(result); }

void schedtimer::ShowNextScheduledEvent()
{
    const int e = NextEventIndex - 1;
    if (e >= 0 && e < ScheduleCount)
        showNextEvent(e);
}

void schedtimer::Form_Unload()
{
    m_timer->stop();
    SetAutodialerCaption(QStringLiteral("Start &Autodialer"));
    AutoDialerClosed(this);
}

void schedtimer::closeEvent(QCloseEvent* e)
{
    Form_Unload();
    QWidget::closeEvent(e);
}

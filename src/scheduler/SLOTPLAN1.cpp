#include "SLOTPLAN1.h"

#include "AppPaths.h"
#include "files/ScheduleFiles.h"
#include "Twips.h"

#include <QFile>
#include <QGuiApplication>
#include <QSaveFile>
#include <QScreen>
#include <QStringList>
#include <QWidget>

namespace SLOTPLAN1 {

int StartTime = 0;
int EndTime = 23 * 60 + 59;
int TimeIncrement = 30;
QString TimeZoneName;
std::int16_t TZOffsetHours = 0;
QString CommandMode;
QString ScheduleFileName;
std::int32_t RowCount = 0;
std::array<QString, MaxRows> GMTTimes;
std::array<QString, MaxRows> LocalTimes;
std::array<QString, MaxRows> RetrieveEvents;
std::array<QString, MaxRows> ScheduleLabels;
QString LineTime;
QString LineEvent;

void Reset()
{
    StartTime = 0;
    EndTime = 23 * 60 + 59;
    TimeIncrement = 30;
    TimeZoneName.clear();
    TZOffsetHours = 0;
    CommandMode.clear();
    ScheduleFileName.clear();
    RowCount = 0;
    for (int i = 0; i < MaxRows; ++i) {
        GMTTimes[i].clear();
        LocalTimes[i].clear();
        RetrieveEvents[i].clear();
        ScheduleLabels[i].clear();
    }
    LineTime.clear();
    LineEvent.clear();
}

QString DataFolder() { return AppPaths::DataFolder(); }

QString FormatHHMM(int minutes) { return ScheduleFiles::FormatHHMM(minutes); }

QString FormatAmPm(int minutes)
{
    int m = minutes % 1440;
    if (m < 0)
        m += 1440;
    int h = m / 60;
    const bool pm = h >= 12;
    h %= 12;
    if (h == 0)
        h = 12;
    return QStringLiteral("%1:%2 %3")
        .arg(h, 2, 10, QLatin1Char('0'))
        .arg(m % 60, 2, 10, QLatin1Char('0'))
        .arg(pm ? QStringLiteral("PM") : QStringLiteral("AM"));
}

bool IsKnownIncrement(int minutes) { return ScheduleFiles::IsKnownIncrement(minutes); }

namespace {
QString scheduleFilePath() { return AppPaths::DataFile(ScheduleFileName); }
}  // namespace

bool ReadTimeZoneTable(TimeZoneTable* table, QString* error)
{
    return ScheduleFiles::ReadTimeZoneTable(ScheduleFiles::TimeZoneTablePath(), table, error);
}

bool LookUpZone(const QList<TimeZoneEntry>& zones, const QString& name, std::int16_t* offset)
{
    return ScheduleFiles::LookUpZone(zones, name, offset);
}

void FillRows()
{
    int i = 0;
    for (int t = StartTime; t <= EndTime && i < MaxRows; t += TimeIncrement, ++i) {
        GMTTimes[i] = FormatHHMM(t) + QStringLiteral(" GMT");
        LocalTimes[i] = FormatAmPm(t + 60 * int(TZOffsetHours));
        ScheduleLabels[i] = QStringLiteral(" ");
        RetrieveEvents[i].clear();
        if (TimeIncrement <= 0) {
            ++i;
            break;
        }
    }
    RowCount = i;
}

bool ReadScheduleHeader(QString* error)
{
    ScheduleFiles::ScheduleHeader header;
    QList<ScheduleFiles::ScheduleEntry> entries;
    if (!ScheduleFiles::ReadSchedule(scheduleFilePath(), &header, &entries, 0, error))
        return false;
    TimeZoneName = header.zone;
    TimeIncrement = header.increment;
    return true;
}

bool ReadScheduleEvents(QString* error)
{
    ScheduleFiles::ScheduleHeader header;
    QList<ScheduleFiles::ScheduleEntry> entries;
    if (!ScheduleFiles::ReadSchedule(scheduleFilePath(), &header, &entries, RowCount, error))
        return false;
    for (int i = 0; i < int(entries.size()); ++i) {
        LineTime = entries[i].time;
        LineEvent = entries[i].event;
        RetrieveEvents[i] = LineEvent;
    }
    if (entries.size() < RowCount) {
        *error = QStringLiteral("The schedule file \"%1\" holds only %2 of its %3 times; the times after them are left empty.")
                     .arg(scheduleFilePath())
                     .arg(entries.size())
                     .arg(RowCount);
        return false;
    }
    return true;
}

QByteArray ScheduleFileBytes()
{
    ScheduleFiles::ScheduleHeader header{TimeZoneName, TimeIncrement};
    QList<ScheduleFiles::ScheduleEntry> entries;
    int i = 0;
    for (int t = StartTime; t <= EndTime && i < RowCount; t += TimeIncrement, ++i) {
        LineTime = GMTTimes[i];
        LineEvent = RetrieveEvents[i];
        entries.append({LineTime, LineEvent});
    }
    return ScheduleFiles::ScheduleBytes(header, entries);
}

bool WriteScheduleFile(QString* error)
{
    const QString path = scheduleFilePath();
    QSaveFile f(path);
    const QByteArray bytes = ScheduleFileBytes();
    // Unbuffered, so a failing write shows in write() itself: a buffered
    // QSaveFile can report a good commit after its final flush failed.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || f.write(bytes) != bytes.size() || !f.commit()) {
        *error = QStringLiteral("The schedule could not be saved to \"%1\": %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

bool InSet(TimeSet set, const QString& hhmm)
{
    static const QStringList full = {QStringLiteral("03:00"), QStringLiteral("09:00"), QStringLiteral("15:00"),
                                     QStringLiteral("21:00")};
    static const QStringList three = {QStringLiteral("00:00"), QStringLiteral("06:00"), QStringLiteral("12:00"),
                                      QStringLiteral("18:00")};
    static const QStringList two = {QStringLiteral("01:00"), QStringLiteral("05:00"), QStringLiteral("07:00"),
                                    QStringLiteral("11:00"), QStringLiteral("13:00"), QStringLiteral("17:00"),
                                    QStringLiteral("19:00"), QStringLiteral("23:00")};
    static const QStringList outlook = {QStringLiteral("02:30"), QStringLiteral("09:30"), QStringLiteral("15:30"),
                                        QStringLiteral("21:30")};
    switch (set) {
    case TimeSet::Full: return full.contains(hhmm);
    case TimeSet::ThreeHourly: return three.contains(hhmm);
    case TimeSet::TwoHourly: return two.contains(hhmm);
    case TimeSet::Outlook: return outlook.contains(hhmm);
    }
    return false;
}

void CenterForm(QWidget* form)
{
    QScreen* screen = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect s = screen->geometry();
    const QSize frame = form->frameGeometry().size();
    const int leftTwips = (Twips::FromPixels(s.width()) - Twips::FromPixels(frame.width())) / 2;
    const int topTwips = (Twips::FromPixels(s.height()) - Twips::FromPixels(frame.height())) / 2;
    form->move(s.x() + Twips::ToPixels(leftTwips), s.y() + Twips::ToPixels(topTwips));
}

}  // namespace SLOTPLAN1

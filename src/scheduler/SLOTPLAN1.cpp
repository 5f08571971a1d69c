#include "SLOTPLAN1.h"

#include "AppPaths.h"
#include "Twips.h"

#include <QFile>
#include <QGuiApplication>
#include <QSaveFile>
#include <QScreen>
#include <QStringList>
#include <QWidget>
#include <cmath>
#include <optional>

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

QString DataFolder() { return AppPaths::ProgramFolder() + QStringLiteral("data/"); }

static int wrapDay(long long minutes)
{
    long long m = minutes % 1440;
    if (m < 0)
        m += 1440;
    return int(m);
}

QString FormatHHMM(int minutes)
{
    const int m = wrapDay(minutes);
    return QStringLiteral("%1:%2").arg(m / 60, 2, 10, QLatin1Char('0')).arg(m % 60, 2, 10, QLatin1Char('0'));
}

QString FormatAmPm(int minutes)
{
    const int m = wrapDay(minutes);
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

bool IsKnownIncrement(int minutes) { return minutes == 60 || minutes == 30 || minutes == 15 || minutes == 5; }

namespace {

// Reads fields as the legacy Input # statement did: a field is a quoted
// text, a #...# date/time or a bare value, separated by commas or line ends.
class FieldReader {
public:
    explicit FieldReader(QString text) : m_text(std::move(text)) {}

    // Next field; false at the end of the file.
    bool next(QString* field, bool* quoted = nullptr)
    {
        const int n = int(m_text.size());
        for (;;) {
            while (m_pos < n && (m_text[m_pos] == QLatin1Char(' ') || m_text[m_pos] == QLatin1Char('\t')))
                ++m_pos;
            if (m_pos >= n)
                return m_afterComma ? (m_afterComma = false, field->clear(), true) : false;
            const QChar c = m_text[m_pos];
            if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
                if (m_afterComma) {  // "a," at a line end: an empty last field
                    m_afterComma = false;
                    field->clear();
                    if (quoted) *quoted = false;
                    return true;
                }
                ++m_pos;  // a line end between records (or a blank line)
                continue;
            }
            break;
        }
        m_afterComma = false;
        const QChar c = m_text[m_pos];
        if (c == QLatin1Char('"') || c == QLatin1Char('#')) {
            const int end = int(m_text.indexOf(c, m_pos + 1));
            const int stop = end < 0 ? n : end;
            *field = m_text.mid(m_pos + 1, stop - m_pos - 1);
            m_pos = end < 0 ? n : end + 1;
            if (quoted) *quoted = c == QLatin1Char('"');
            // Anything up to the separator is ignored.
            while (m_pos < n && m_text[m_pos] != QLatin1Char(',') && m_text[m_pos] != QLatin1Char('\r') &&
                   m_text[m_pos] != QLatin1Char('\n'))
                ++m_pos;
        } else {
            int p = m_pos;
            while (p < n && m_text[p] != QLatin1Char(',') && m_text[p] != QLatin1Char('\r') && m_text[p] != QLatin1Char('\n'))
                ++p;
            *field = m_text.mid(m_pos, p - m_pos).trimmed();
            m_pos = p;
            if (quoted) *quoted = false;
        }
        if (m_pos < n && m_text[m_pos] == QLatin1Char(',')) {
            ++m_pos;
            m_afterComma = true;
        }
        return true;
    }

private:
    QString m_text;
    int m_pos = 0;
    bool m_afterComma = false;
};

bool readText(const QString& path, QString* text, QString* error, const QString& what)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("The %1 \"%2\" could not be read: %3").arg(what, path, f.errorString());
        return false;
    }
    *text = QString::fromLatin1(f.readAll());
    return true;
}

// "hh:mm:ss" or "hh:mm" as minutes; -1 when it is no time of day.
int parseTime(const QString& s)
{
    const QStringList parts = s.trimmed().split(QLatin1Char(':'));
    if (parts.size() < 2 || parts.size() > 3)
        return -1;
    bool okH = false, okM = false;
    const int h = parts[0].toInt(&okH);
    const int m = parts[1].toInt(&okM);
    if (!okH || !okM || h < 0 || h > 23 || m < 0 || m > 59)
        return -1;
    return h * 60 + m;
}

QString scheduleFilePath() { return DataFolder() + ScheduleFileName; }

bool readHeader(FieldReader& r, QString* zone, int* increment)
{
    QString f1, f2;
    if (!r.next(&f1) || !r.next(&f2))
        return false;
    const int inc = parseTime(f2);
    *zone = f1;
    *increment = IsKnownIncrement(inc) ? inc : 30;
    return true;
}

// Reads the schedule file and its header line; the reader stands after the
// header. Empty (with the error set) when the file cannot be read or has
// no header.
std::optional<FieldReader> openSchedule(QString* zone, int* increment, QString* error)
{
    QString text;
    if (!readText(scheduleFilePath(), &text, error, QStringLiteral("schedule file")))
        return std::nullopt;
    FieldReader r(text);
    if (!readHeader(r, zone, increment)) {
        *error = QStringLiteral("The schedule file \"%1\" has no header line.").arg(scheduleFilePath());
        return std::nullopt;
    }
    return r;
}

}  // namespace

bool ReadTimeZoneTable(QList<TimeZoneEntry>* zones, QString* error)
{
    zones->clear();
    const QString path = DataFolder() + QStringLiteral("timezone.dat");
    QString text;
    if (!readText(path, &text, error, QStringLiteral("time zone table")))
        return false;
    FieldReader r(text);
    QString name, offset;
    while (r.next(&name)) {
        if (!r.next(&offset)) {
            *error = QStringLiteral("The time zone table \"%1\" ends in the middle of the entry for \"%2\".").arg(path, name);
            return false;
        }
        bool ok = false;
        const double v = offset.toDouble(&ok);
        const double rounded = ok ? std::nearbyint(v) : 0.0;  // halves go to the even neighbour
        if (!ok || rounded < -32768.0 || rounded > 32767.0) {
            *error = QStringLiteral("The time zone table \"%1\" gives \"%2\" the offset \"%3\", which is no number of hours.")
                         .arg(path, name, offset);
            return false;
        }
        zones->append({name, std::int16_t(rounded)});
    }
    return true;
}

bool LookUpZone(const QList<TimeZoneEntry>& zones, const QString& name, std::int16_t* offset)
{
    bool found = false;
    for (const TimeZoneEntry& z : zones)
        if (z.name == name) {
            *offset = z.offset;
            found = true;
        }
    return found;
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
    QString zone;
    int inc = 30;
    const std::optional<FieldReader> r = openSchedule(&zone, &inc, error);
    if (!r)
        return false;
    TimeZoneName = zone;
    TimeIncrement = inc;
    return true;
}

bool ReadScheduleEvents(QString* error)
{
    QString zone;
    int inc = 30;
    std::optional<FieldReader> opened = openSchedule(&zone, &inc, error);
    if (!opened)
        return false;
    FieldReader& r = *opened;
    for (int i = 0; i < RowCount; ++i) {
        if (!r.next(&LineTime) || !r.next(&LineEvent)) {
            *error = QStringLiteral("The schedule file \"%1\" holds only %2 of its %3 times; the times after them are left empty.")
                         .arg(scheduleFilePath())
                         .arg(i)
                         .arg(RowCount);
            return false;
        }
        RetrieveEvents[i] = LineEvent;
    }
    return true;
}

QByteArray ScheduleFileBytes()
{
    QString out;
    out += QStringLiteral("\"%1\",#%2:00#\r\n").arg(TimeZoneName, FormatHHMM(TimeIncrement));
    int i = 0;
    for (int t = StartTime; t <= EndTime && i < RowCount; t += TimeIncrement, ++i) {
        LineTime = GMTTimes[i];
        LineEvent = RetrieveEvents[i];
        out += QStringLiteral("\"%1\",\"%2\"\r\n").arg(LineTime.left(5), LineEvent);
    }
    return out.toLatin1();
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

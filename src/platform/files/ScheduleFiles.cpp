#include "ScheduleFiles.h"

#include "InputFields.h"

#include <QFile>
#include <QStringList>
#include <cmath>

namespace ScheduleFiles {

namespace {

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

}  // namespace

QString FormatHHMM(int minutes)
{
    int m = minutes % 1440;
    if (m < 0)
        m += 1440;
    return QStringLiteral("%1:%2").arg(m / 60, 2, 10, QLatin1Char('0')).arg(m % 60, 2, 10, QLatin1Char('0'));
}

int ParseTime(const QString& text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char(':'));
    if (parts.size() < 2 || parts.size() > 3)
        return -1;
    bool okH = false, okM = false;
    const int h = parts[0].toInt(&okH);
    const int m = parts[1].toInt(&okM);
    if (!okH || !okM || h < 0 || h > 23 || m < 0 || m > 59)
        return -1;
    return h * 60 + m;
}

bool IsKnownIncrement(int minutes) { return minutes == 60 || minutes == 30 || minutes == 15 || minutes == 5; }

bool ReadTimeZoneTable(const QString& path, QList<TimeZoneEntry>* zones, QString* error)
{
    zones->clear();
    QString text;
    if (!readText(path, &text, error, QStringLiteral("time zone table")))
        return false;
    InputFields r(text);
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

bool ReadSchedule(const QString& path, ScheduleHeader* header, QList<ScheduleEntry>* entries, int maxEntries,
                  QString* error)
{
    entries->clear();
    QString text;
    if (!readText(path, &text, error, QStringLiteral("schedule file")))
        return false;
    InputFields r(text);
    QString zone, increment;
    if (!r.next(&zone) || !r.next(&increment)) {
        *error = QStringLiteral("The schedule file \"%1\" has no header line.").arg(path);
        return false;
    }
    const int inc = ParseTime(increment);
    header->zone = zone;
    header->increment = IsKnownIncrement(inc) ? inc : 30;
    ScheduleEntry e;
    while ((maxEntries < 0 || entries->size() < maxEntries) && r.next(&e.time)) {
        if (!r.next(&e.event))
            break;  // a line cut after its time counts as missing
        entries->append(e);
    }
    return true;
}

QByteArray ScheduleBytes(const ScheduleHeader& header, const QList<ScheduleEntry>& entries)
{
    QString out = QStringLiteral("\"%1\",#%2:00#\r\n").arg(header.zone, FormatHHMM(header.increment));
    for (const ScheduleEntry& e : entries)
        out += QStringLiteral("\"%1\",\"%2\"\r\n").arg(e.time.left(5), e.event);
    return out.toLatin1();
}

}  // namespace ScheduleFiles

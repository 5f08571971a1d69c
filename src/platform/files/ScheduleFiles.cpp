#include "ScheduleFiles.h"

#include "AppPaths.h"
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

// The text's lines (CR LF, LF or a lone CR ends one), counted from 1.
QStringList linesOf(const QString& text)
{
    QStringList lines;
    const int n = int(text.size());
    int start = 0;
    for (int i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines.append(text.mid(start, i - start));
        if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

// The fields of each line that holds any, with its line counted from 1; a
// quote left open ends with its line.
struct LineFields {
    QStringList fields;
    int line;
};

QList<LineFields> fieldsByLine(const QString& text)
{
    QList<LineFields> out;
    const QStringList lines = linesOf(text);
    for (int i = 0; i < int(lines.size()); ++i) {
        InputFields r(lines[i]);
        QStringList fields;
        QString f;
        while (r.next(&f))
            fields.append(f);
        if (!fields.isEmpty())
            out.append({fields, i + 1});
    }
    return out;
}

// "Line 4 of the WHAT "PATH" was passed over", "Lines 4 and 9 ... were",
// "Lines 4, 9 and 12 ...", for many the first ten and how many more.
QString passedOver(const QList<int>& lines, const QString& what, const QString& path)
{
    constexpr int shown = 10;
    if (lines.size() == 1)
        return QStringLiteral("Line %1 of the %2 \"%3\" was passed over").arg(lines[0]).arg(what, path);
    QStringList numbers;
    for (int i = 0; i < int(lines.size()) && i < shown; ++i)
        numbers.append(QString::number(lines[i]));
    const QString last =
        lines.size() > shown ? QStringLiteral("%1 more").arg(lines.size() - shown) : numbers.takeLast();
    return QStringLiteral("Lines %1 and %2 of the %3 \"%4\" were passed over")
        .arg(numbers.join(QStringLiteral(", ")), last, what, path);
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

QString TimeZoneTablePath() { return AppPaths::DataFile(QStringLiteral("timezone.dat")); }

bool ReadTimeZoneTable(const QString& path, TimeZoneTable* table, QString* error)
{
    table->path = path;
    table->zones.clear();
    table->passedOver.clear();
    QString text;
    if (!readText(path, &text, error, QStringLiteral("time zone table")))
        return false;
    const QStringList lines = linesOf(text);
    for (int i = 0; i < int(lines.size()); ++i) {
        InputFields r(lines[i]);
        QStringList fields;
        QString f;
        while (r.next(&f))
            fields.append(f);
        if (fields.isEmpty())
            continue;  // a blank line
        bool ok = fields.size() == 2;
        const double v = ok ? fields[1].toDouble(&ok) : 0.0;
        const double rounded = ok ? std::nearbyint(v) : 0.0;  // halves go to the even neighbour
        if (!ok || rounded < -32768.0 || rounded > 32767.0) {
            table->passedOver.append(i + 1);
            continue;
        }
        table->zones.append({fields[0], std::int16_t(rounded)});
    }
    return true;
}

QString PassedOverReport(const TimeZoneTable& table)
{
    if (table.passedOver.isEmpty())
        return QString();
    return passedOver(table.passedOver, QStringLiteral("time zone table"), table.path) +
           QStringLiteral(": a line there gives a zone name in quotes and its offset from GMT in hours, "
                          "such as \"EST\",-5.");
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
    // Each line is one entry: a line with a field too few or too many
    // spoils only its own entry, never the lines after it.
    const QList<LineFields> lines = fieldsByLine(text);
    if (lines.isEmpty() || lines[0].fields.size() < 2) {
        *error = QStringLiteral("The schedule file \"%1\" has no header line.").arg(path);
        return false;
    }
    const int inc = ParseTime(lines[0].fields[1]);
    header->zone = lines[0].fields[0];
    header->increment = IsKnownIncrement(inc) ? inc : 30;
    for (int i = 1; i < int(lines.size()) && (maxEntries < 0 || entries->size() < maxEntries); ++i) {
        const QStringList& f = lines[i].fields;
        // A last line cut after its time counts as missing; one inside the
        // file keeps its row, without an event.
        if (f.size() < 2 && i + 1 == int(lines.size()))
            break;
        entries->append({f[0], f.size() > 1 ? f[1] : QString(), lines[i].line});
    }
    return true;
}

bool IsScheduleTime(const QString& text)
{
    if (text.size() != 5 || text[2] != QLatin1Char(':'))
        return false;
    for (int i : {0, 1, 3, 4})
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9'))
            return false;
    return text.left(2).toInt() <= 23 && text.mid(3).toInt() <= 59;
}

QString BadTimesReport(const QString& path, const QList<int>& lines)
{
    if (lines.isEmpty())
        return QString();
    return passedOver(lines, QStringLiteral("schedule file"), path) +
           QStringLiteral(": an entry's time is a GMT time \"hh:mm\" from 00:00 to 23:59.");
}

QByteArray ScheduleBytes(const ScheduleHeader& header, const QList<ScheduleEntry>& entries)
{
    QString out = QStringLiteral("\"%1\",#%2:00#\r\n").arg(header.zone, FormatHHMM(header.increment));
    for (const ScheduleEntry& e : entries)
        out += QStringLiteral("\"%1\",\"%2\"\r\n").arg(e.time.left(5), e.event);
    return out.toLatin1();
}

}  // namespace ScheduleFiles

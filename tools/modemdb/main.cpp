// modemdb: the modem database as a readable table and back.
//
//   modemdb build TABLE DATABASE   writes DATABASE (MODEMS.DAT) from TABLE
//   modemdb dump DATABASE          prints DATABASE as a table
//
// The table form is described at the top of data/modems.txt. A dump of a
// database without deleted records and links builds the same file again.
#include "ModemDB.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <QTextStream>

#include <cstdio>

namespace {

int Usage()
{
    std::fputs("usage: modemdb build TABLE DATABASE\n       modemdb dump DATABASE\n", stderr);
    return 2;
}

int Fail(const QString& text)
{
    std::fprintf(stderr, "modemdb: %s\n", qPrintable(text));
    return 1;
}

bool ParseNumber(const QString& text, std::int32_t& value)
{
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok);
    if (!ok || v < INT32_MIN || v > INT32_MAX)
        return false;
    value = static_cast<std::int32_t>(v);
    return true;
}

int Build(const QString& tablePath, const QString& dbPath)
{
    QFile in(tablePath);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text))
        return Fail(tablePath + QStringLiteral(": ") + in.errorString());
    QTextStream text(&in);
    text.setEncoding(QStringConverter::Utf8);
    QList<ModemRecord> records;
    int lineNo = 0;
    while (!text.atEnd()) {
        const QString line = text.readLine();
        ++lineNo;
        if (line.trimmed().isEmpty() || line.trimmed().startsWith(QLatin1Char('#')))
            continue;
        QStringList f = line.split(QLatin1Char('|'));
        if (f.size() != 12)
            return Fail(QStringLiteral("%1:%2: %3 fields, 12 expected").arg(tablePath).arg(lineNo).arg(f.size()));
        for (QString& s : f)
            s = s.trimmed();
        ModemRecord r;
        if (!ParseNumber(f[0], r.ModemNumber) || !ParseNumber(f[3], r.HighestBaud))
            return Fail(QStringLiteral("%1:%2: number or highest baud is not a number").arg(tablePath).arg(lineNo));
        r.Vendor = f[1];
        r.Model = f[2];
        r.InitString = f[4];
        r.Attention = f[5];
        r.Hangup = f[6];
        r.Reset = f[7];
        r.Answer = f[8];
        r.Dial = f[9];
        r.Busy = f[10];
        r.Connect = f[11];
        records.append(r);
    }
    const QByteArray bytes = ModemDB::BuildFile(records);
    QSaveFile out(dbPath);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        return Fail(dbPath + QStringLiteral(": ") + out.errorString());
    return 0;
}

QString Field(const QString& s)
{
    QString t = s;
    while (t.endsWith(QLatin1Char(' ')))
        t.chop(1);
    return t;
}

int Dump(const QString& dbPath)
{
    QFile in(dbPath);
    if (!in.open(QIODevice::ReadOnly))
        return Fail(dbPath + QStringLiteral(": ") + in.errorString());
    const QByteArray bytes = in.readAll();
    std::int32_t count = 0;
    const QList<ModemRecord> records = ModemDB::ParseFile(bytes, &count);
    QTextStream out(stdout);
    out.setEncoding(QStringConverter::Utf8);
    out << "# " << dbPath << ": count " << count << ", " << records.size() << " whole records";
    const qint64 rest = bytes.size() < ModemDB::HeaderSize
                            ? bytes.size()
                            : (bytes.size() - ModemDB::HeaderSize) % ModemDB::RecordSize;
    if (rest != 0)
        out << ", " << rest << " bytes left over";
    out << "\n# number|make|model|highest baud|init|attention|hangup|reset|answer|dial|busy|connect\n";
    for (int n = 1; n <= records.size(); ++n) {
        const ModemRecord& r = records[n - 1];
        if (r.Deleted != 0 || r.NextLink != 0) {
            out << "# record " << n;
            if (r.Deleted != 0)
                out << " deleted (" << r.Deleted << ")";
            if (r.NextLink != 0)
                out << " next " << r.NextLink;
            out << "\n";
        }
        const QStringList f = {QString::number(r.ModemNumber), Field(r.Vendor), Field(r.Model),
                               QString::number(r.HighestBaud), Field(r.InitString), Field(r.Attention),
                               Field(r.Hangup), Field(r.Reset), Field(r.Answer), Field(r.Dial), Field(r.Busy),
                               Field(r.Connect)};
        out << (r.Deleted == -1 ? "#- " : "") << f.join(QLatin1Char('|')) << "\n";
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && QByteArray(argv[1]) == "build")
        return Build(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (argc == 3 && QByteArray(argv[1]) == "dump")
        return Dump(QString::fromLocal8Bit(argv[2]));
    return Usage();
}

#include "ModemDB.h"

#include "AppPaths.h"
#include "MsgBox.h"
#include "RodezOdaz.h"
#include "db/AnsiText.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSet>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace ModemDB {

QString ModemDBPath;
QList<ModemRecord> ModemRecords;
std::int32_t ModemCount = 0;
QList<VendorEntry> VendorIndex;
std::int16_t VendorCount = 0;
std::int32_t EditRecordNo = 0;

namespace {

QString g_writeError;

const QString CrLf = QStringLiteral("\r\n");
const QString NotFound = QStringLiteral("Can not find MODEMS.DAT. Please copy it to where your .EXE file is.");

struct TextField {
    QString ModemRecord::*field;
    int offset;
    int width;
};

const TextField TextFields[] = {
    {&ModemRecord::Vendor, 10, VendorWidth},     {&ModemRecord::Model, 35, ModelWidth},
    {&ModemRecord::InitString, 75, InitWidth},   {&ModemRecord::Attention, 203, AttentionWidth},
    {&ModemRecord::Hangup, 233, HangupWidth},    {&ModemRecord::Reset, 283, ResetWidth},
    {&ModemRecord::Answer, 313, AnswerWidth},    {&ModemRecord::Dial, 343, DialWidth},
    {&ModemRecord::Busy, 373, BusyWidth},        {&ModemRecord::Connect, 407, ConnectWidth},
};

void ShowError(const QString& text)
{
    MsgBox::Show(text, MsgBox::OKOnly);
}

QString RuntimeError(int number, const QString& description)
{
    return QStringLiteral("Run-time error ") + QString::number(number) + CrLf + description;
}

// Opens the existing database for writing at given places (never creates it).
bool OpenForUpdate(QFile& f)
{
    g_writeError.clear();
    if (!f.open(QIODevice::ReadWrite | QIODevice::ExistingOnly)) {
        g_writeError = f.fileName() + QStringLiteral(": ") + f.errorString();
        return false;
    }
    return true;
}

bool WriteAt(QFile& f, qint64 offset, const QByteArray& bytes)
{
    if (!f.seek(offset) || f.write(bytes) != bytes.size()) {
        g_writeError = f.fileName() + QStringLiteral(": ") + f.errorString();
        return false;
    }
    return true;
}

QByteArray Int32Bytes(std::int32_t v)
{
    QByteArray b(4, '\0');
    qToLittleEndian<qint32>(v, b.data());
    return b;
}

bool FinishWrite(QFile& f)
{
    if (!f.flush()) {
        g_writeError = f.fileName() + QStringLiteral(": ") + f.errorString();
        f.close();
        return false;
    }
    f.close();
    return true;
}

}  // namespace

QString Fixed(const QString& text, int width)
{
    return text.size() >= width ? text.left(width) : text + QString(width - text.size(), QLatin1Char(' '));
}

void MakeFixed(ModemRecord& r)
{
    for (const TextField& t : TextFields)
        r.*t.field = Fixed(r.*t.field, t.width);
}

QByteArray Encode(const ModemRecord& r)
{
    QByteArray b(RecordSize, ' ');
    qToLittleEndian<qint16>(r.Deleted, b.data());
    qToLittleEndian<qint32>(r.NextLink, b.data() + 2);
    qToLittleEndian<qint32>(r.ModemNumber, b.data() + 6);
    for (const TextField& t : TextFields) {
        // One byte per character in the Windows code page the file was made
        // with (a character it lacks becomes '?').
        const QByteArray text = AnsiText::ToBytes(Fixed(r.*t.field, t.width));
        std::memcpy(b.data() + t.offset, text.constData(), static_cast<size_t>(t.width));
    }
    qToLittleEndian<qint32>(r.HighestBaud, b.data() + 403);
    return b;
}

ModemRecord Decode(const char* bytes)
{
    ModemRecord r;
    r.Deleted = qFromLittleEndian<qint16>(bytes);
    r.NextLink = qFromLittleEndian<qint32>(bytes + 2);
    r.ModemNumber = qFromLittleEndian<qint32>(bytes + 6);
    for (const TextField& t : TextFields)
        r.*t.field = AnsiText::FromBytes(QByteArray(bytes + t.offset, t.width));
    r.HighestBaud = qFromLittleEndian<qint32>(bytes + 403);
    return r;
}

QList<ModemRecord> ParseFile(const QByteArray& bytes, std::int32_t* headerCount)
{
    if (headerCount)
        *headerCount = bytes.size() >= HeaderSize ? qFromLittleEndian<qint32>(bytes.constData()) : 0;
    QList<ModemRecord> records;
    const qint64 whole = bytes.size() < HeaderSize ? 0 : (bytes.size() - HeaderSize) / RecordSize;
    records.reserve(static_cast<qsizetype>(whole));
    for (qint64 n = 0; n < whole; ++n)
        records.append(Decode(bytes.constData() + HeaderSize + n * RecordSize));
    return records;
}

QByteArray BuildFile(const QList<ModemRecord>& records)
{
    QByteArray out = Int32Bytes(static_cast<std::int32_t>(records.size()));
    out.reserve(HeaderSize + records.size() * RecordSize);
    for (const ModemRecord& r : records)
        out += Encode(r);
    return out;
}

QString MakeKey(const QString& make)
{
    return make.trimmed().toUpper();
}

QList<std::int32_t> Chain(const QList<ModemRecord>& records, std::int32_t first, const QString& make)
{
    QList<std::int32_t> chain;
    const QString key = make.toUpper();
    QSet<std::int32_t> seen;
    const auto count = static_cast<std::int32_t>(records.size());
    std::int32_t n = first;
    while (n >= 1 && n <= count && !seen.contains(n)) {
        const ModemRecord& r = records[n - 1];
        if (MakeKey(r.Vendor) != key)
            break;
        seen.insert(n);
        chain.append(n);
        n = r.NextLink != 0 ? r.NextLink : n + 1;
    }
    return chain;
}

QList<ModemRecord> Packed(const QList<ModemRecord>& records)
{
    QList<ModemRecord> live;
    for (const ModemRecord& r : records)
        if (r.Deleted != -1)
            live.append(r);
    QList<ModemRecord> out;
    out.reserve(live.size());
    QList<bool> written(live.size(), false);
    for (qsizetype i = 0; i < live.size(); ++i) {
        if (written[i])
            continue;
        const QString key = MakeKey(live[i].Vendor);
        for (qsizetype j = i; j < live.size(); ++j) {
            if (written[j] || MakeKey(live[j].Vendor) != key)
                continue;
            ModemRecord r = live[j];
            r.NextLink = 0;
            out.append(r);
            written[j] = true;
        }
    }
    return out;
}

ModemRecord& Record(std::int32_t n)
{
    return ModemRecords[n - 1];
}

QString DefaultPath()
{
    return AppPaths::DataFile(QStringLiteral("MODEMS.DAT"));
}

QString BackupPath()
{
    return AppPaths::ProgramFolder() + QStringLiteral("MODEMS.BAK");
}

QString LastWriteError()
{
    return g_writeError;
}

bool CheckFile(const QString& path, Purpose purpose)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        const int err = errno;
        if (err == ENOENT || err == ENOTDIR) {
            QString text = NotFound;
            if (purpose == Purpose::Delete)
                text += CrLf + QStringLiteral("Could not delete modem.");
            else if (purpose == Purpose::Pack)
                text += CrLf + QStringLiteral("Could not pack modem database.");
            ShowError(text);
        } else {
            ShowError(RuntimeError(75, QString::fromLocal8Bit(std::strerror(err))));
        }
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        ShowError(QStringLiteral("There is a directory called ") + path + QStringLiteral("!") + CrLf
                  + QStringLiteral("Please remove the directory and copy") + CrLf
                  + QStringLiteral("MODEMS.DAT to where your .EXE file is."));
        return false;
    }
    return true;
}

bool ReadAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        ShowError(RuntimeError(75, f.errorString()));
        return false;
    }
    const QByteArray bytes = f.readAll();
    f.close();
    // A count that disagrees with the file's length (a damaged file): the
    // whole records are what the file holds, and an addition goes after them.
    ModemRecords = ParseFile(bytes);
    ModemCount = static_cast<std::int32_t>(ModemRecords.size());
    return true;
}

bool MarkDeleted(std::int32_t n)
{
    if (n < 1 || n > ModemRecords.size())
        return false;
    Record(n).Deleted = -1;
    ModemDBPath = DefaultPath();
    if (!CheckFile(ModemDBPath, Purpose::Delete))
        return false;
    QFile f(ModemDBPath);
    QByteArray minusOne(2, '\0');
    qToLittleEndian<qint16>(-1, minusOne.data());
    if (!OpenForUpdate(f) || !WriteAt(f, RecordOffset(n), minusOne) || !FinishWrite(f)) {
        ShowError(QStringLiteral("Could not delete modem.") + CrLf + g_writeError);
        return false;
    }
    return true;
}

bool RewriteRecord(std::int32_t n)
{
    QFile f(ModemDBPath);
    return OpenForUpdate(f) && WriteAt(f, RecordOffset(n), Encode(Record(n))) && FinishWrite(f);
}

bool AppendRecord(std::int32_t n, std::int32_t lastOfMake, const QString& make)
{
    QFile f(ModemDBPath);
    if (!OpenForUpdate(f))
        return false;
    ModemRecord& rec = Record(n);
    if (lastOfMake > 0 && lastOfMake < n) {
        ModemRecord& last = Record(lastOfMake);
        rec.Vendor = last.Vendor;
        last.NextLink = n;
        if (!WriteAt(f, RecordOffset(lastOfMake), Encode(last)))
            return false;
    } else {
        rec.Vendor = Fixed(make, VendorWidth);
    }
    rec.Deleted = 0;
    rec.NextLink = 0;
    if (!WriteAt(f, RecordOffset(n), Encode(rec)) || !WriteAt(f, 0, Int32Bytes(n)))
        return false;
    // A shorter piece after the last whole record is gone now.
    if (f.size() > RecordOffset(n + 1) && !f.resize(RecordOffset(n + 1))) {
        g_writeError = f.fileName() + QStringLiteral(": ") + f.errorString();
        return false;
    }
    return FinishWrite(f);
}

bool Pack()
{
    ModemDBPath = DefaultPath();
    if (!CheckFile(ModemDBPath, Purpose::Pack))
        return false;
    g_writeError.clear();
    auto fail = [](const QString& why) {
        g_writeError = why;
        ShowError(QStringLiteral("Could not pack modem database.") + CrLf + why);
        return false;
    };
    QFile in(ModemDBPath);
    if (!in.open(QIODevice::ReadOnly))
        return fail(in.fileName() + QStringLiteral(": ") + in.errorString());
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError)
        return fail(in.fileName() + QStringLiteral(": ") + in.errorString());
    in.close();

    // The backup first (a previous one is replaced only when the new one is whole).
    QSaveFile bak(BackupPath());
    if (!bak.open(QIODevice::WriteOnly) || bak.write(bytes) != bytes.size() || !bak.commit())
        return fail(bak.fileName() + QStringLiteral(": ") + bak.errorString());

    // The packed database replaces the old one only when it is whole.
    const QByteArray packed = BuildFile(Packed(ParseFile(bytes)));
    QSaveFile out(ModemDBPath);
    if (!out.open(QIODevice::WriteOnly) || out.write(packed) != packed.size() || !out.commit())
        return fail(out.fileName() + QStringLiteral(": ") + out.errorString());
    return true;
}

}  // namespace ModemDB

#include "ProfileFile.h"

#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <utility>

namespace {

// Whether the bytes are UTF-8 (plain ASCII is).
bool isUtf8(const QByteArray& raw, QString* text = nullptr)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = utf8.decode(raw);
    if (utf8.hasError())
        return false;
    if (text)
        *text = std::move(decoded);
    return true;
}

QString decode(const QByteArray& raw)
{
    // Files written here are UTF-8; files brought over from the old system
    // are in the ANSI code page, which we read as Latin-1.
    QString text;
    if (isUtf8(raw, &text))
        return text;
    return QString::fromLatin1(raw);
}

// The bytes of the file's text. A file in the old programs' code page
// (one that is not UTF-8) stays in it, so that a write does not turn every
// accented letter of the file brought over into two bytes; text that the
// code page cannot hold is written as UTF-8.
QByteArray encode(const QString& text, const QString& path)
{
    QFile old(path);
    if (old.open(QIODevice::ReadOnly) && !isUtf8(old.readAll())) {
        const bool fits = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() <= 0xFF; });
        if (fits)
            return text.toLatin1();
    }
    return text.toUtf8();
}

// The section name of a "[name]" line, or a null string.
QString sectionOf(const QString& line)
{
    const QString t = line.trimmed();
    if (t.startsWith(QLatin1Char('['))) {
        int end = t.indexOf(QLatin1Char(']'));
        if (end > 0)
            return t.mid(1, end - 1).trimmed();
    }
    return QString();
}

// Splits "key=value"; false for lines that are not assignments.
bool splitKey(const QString& line, QString* key, QString* value)
{
    const QString t = line.trimmed();
    if (t.isEmpty() || t.startsWith(QLatin1Char(';')) || t.startsWith(QLatin1Char('[')))
        return false;
    int eq = line.indexOf(QLatin1Char('='));
    if (eq < 0)
        return false;
    *key = line.left(eq).trimmed();
    if (value)
        *value = line.mid(eq + 1);
    return true;
}

bool same(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// The first section of the name among the lines: the index of its header
// and one past its last line; -1 and -1 when there is none.
std::pair<qsizetype, qsizetype> sectionBounds(const QStringList& lines, const QString& section)
{
    qsizetype start = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString s = sectionOf(lines[i]);
        if (s.isNull())
            continue;
        if (start >= 0)
            return {start, i};
        if (same(s, section))
            start = i;
    }
    return {start, start >= 0 ? lines.size() : -1};
}

// A value as the reader gives it: blanks around it removed, and one pair of
// the same quotes around it dropped.
QString storedValue(QString v)
{
    v = v.trimmed();
    if (v.size() >= 2 && (v.front() == QLatin1Char('"') || v.front() == QLatin1Char('\''))
        && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
    return v;
}

}  // namespace

ProfileFile::ProfileFile(QString path) : m_path(std::move(path)) {}

QStringList ProfileFile::readLines() const
{
    if (m_pending)
        return *m_pending;
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QString text = decode(f.readAll());
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool ProfileFile::writeLines(const QStringList& lines)
{
    m_error.clear();
    if (m_pending) {
        *m_pending = lines;
        return true;
    }
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSaveFile f(m_path);
    // Unbuffered, so a failing write shows in write() itself: a buffered
    // QSaveFile can report a good commit after its final flush failed.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        m_error = QStringLiteral("Cannot write %1: %2").arg(m_path, f.errorString());
        return false;
    }
    QString text;
    for (const QString& l : lines) {
        text += l;
        text += QLatin1String("\r\n");
    }
    const QByteArray out = encode(text, m_path);
    if (f.write(out) != out.size()) {
        m_error = QStringLiteral("Cannot write %1: %2").arg(m_path, f.errorString());
        f.cancelWriting();
        return false;
    }
    if (!f.commit()) {
        m_error = QStringLiteral("Cannot write %1: %2").arg(m_path, f.errorString());
        return false;
    }
    return true;
}

bool ProfileFile::beginUpdate()
{
    m_pending.reset();
    m_error.clear();
    QFile f(m_path);
    if (f.exists() && !f.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("Cannot read %1: %2").arg(m_path, f.errorString());
        return false;
    }
    m_pending = readLines();
    return true;
}

bool ProfileFile::commitUpdate()
{
    if (!m_pending)
        return true;
    const QStringList lines = std::move(*m_pending);
    m_pending.reset();
    return writeLines(lines);
}

QString ProfileFile::readString(const QString& section, const QString& key,
                                const QString& defaultValue, int bufferSize) const
{
    auto cut = [bufferSize](QString v) {
        if (bufferSize <= 0)
            return QString();
        if (v.size() > bufferSize - 1)
            v.truncate(bufferSize - 1);
        return v;
    };
    // Only the first section of the name counts, as for the edits.
    bool inSection = false, seen = false;
    for (const QString& line : readLines()) {
        const QString s = sectionOf(line);
        if (!s.isNull()) {
            if (inSection)
                break;
            inSection = !seen && same(s, section);
            seen = seen || inSection;
            continue;
        }
        if (!inSection)
            continue;
        QString k, v;
        if (splitKey(line, &k, &v) && same(k, key))
            return cut(storedValue(v));
    }
    return cut(defaultValue);
}

QHash<QString, QString> ProfileFile::readSection(const QString& section, int bufferSize) const
{
    QHash<QString, QString> values;
    const QStringList lines = readLines();
    const auto [start, end] = sectionBounds(lines, section);
    for (qsizetype i = start + 1; start >= 0 && i < end; ++i) {
        QString k, v;
        if (!splitKey(lines[i], &k, &v))
            continue;
        const QString folded = k.toCaseFolded();
        if (values.contains(folded))
            continue;  // the first of two equal keys counts
        v = storedValue(v);
        if (bufferSize <= 0)
            v.clear();
        else if (v.size() > bufferSize - 1)
            v.truncate(bufferSize - 1);
        values.insert(folded, v);
    }
    return values;
}

int ProfileFile::readInt(const QString& section, const QString& key, int defaultValue) const
{
    const QString missing = QStringLiteral("\x01missing");
    const QString v = readString(section, key, missing, 1024);
    if (v == missing)
        return defaultValue;
    QString t = v.trimmed();
    if (t.startsWith(QLatin1Char('-')))
        return 0;
    long long n = 0;
    for (QChar c : t) {
        if (!c.isDigit())
            break;
        n = n * 10 + c.digitValue();
        if (n > 0x7FFFFFFF)
            n = 0x7FFFFFFF;
    }
    return static_cast<int>(n);
}

bool ProfileFile::edit(const QString& section, const QString* key, const QString* value)
{
    QStringList lines = readLines();
    const auto [start, end] = sectionBounds(lines, section);
    int secStart = static_cast<int>(start);  // index of the section header
    int secEnd = static_cast<int>(end);      // one past the last line of the section

    if (!key) {  // delete the section
        if (secStart < 0)
            return true;
        lines.erase(lines.begin() + secStart, lines.begin() + secEnd);
        return writeLines(lines);
    }

    if (secStart >= 0) {
        int lastContent = secStart;
        for (int i = secStart + 1; i < secEnd; ++i) {
            QString k;
            if (!lines[i].trimmed().isEmpty())
                lastContent = i;
            if (splitKey(lines[i], &k, nullptr) && same(k, *key)) {
                if (value)
                    lines[i] = k + QLatin1Char('=') + *value;
                else
                    lines.removeAt(i);
                return writeLines(lines);
            }
        }
        if (!value)
            return true;
        lines.insert(lastContent + 1, *key + QLatin1Char('=') + *value);
        return writeLines(lines);
    }
    if (!value)
        return true;
    if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
        lines << QString();
    lines << QLatin1Char('[') + section + QLatin1Char(']') << *key + QLatin1Char('=') + *value;
    return writeLines(lines);
}

QString ProfileFile::refusal(const QString& section, const QString& key, const QString& value) const
{
    // Text that would not read back as written (a line break would even
    // start a new key or section of its own) is refused, never written.
    const auto lineBreak = [](const QString& t) {
        return t.contains(QLatin1Char('\r')) || t.contains(QLatin1Char('\n'));
    };
    const QString keyStart = key.trimmed();
    QString why;
    if (lineBreak(section) || lineBreak(key) || lineBreak(value))
        why = QStringLiteral("a line break");
    else if (section.contains(QLatin1Char(']')))
        why = QStringLiteral("\"]\" in the section name");
    else if (key.contains(QLatin1Char('=')))
        why = QStringLiteral("\"=\" in the key");
    else if (keyStart.startsWith(QLatin1Char('[')) || keyStart.startsWith(QLatin1Char(';')))
        why = QStringLiteral("a key starting with \"%1\"").arg(keyStart.front());
    if (why.isEmpty())
        return why;
    return QStringLiteral("Cannot write key \"%1\" of section \"%2\" to %3: %4").arg(key, section, m_path, why);
}

bool ProfileFile::writeString(const QString& section, const QString& key, const QString& value)
{
    m_error = refusal(section, key, value);
    if (!m_error.isEmpty())
        return false;
    return edit(section, &key, &value);
}

bool ProfileFile::writeStrings(const QString& section, const QList<std::pair<QString, QString>>& pairs)
{
    for (const auto& [key, value] : pairs) {
        m_error = refusal(section, key, value);
        if (!m_error.isEmpty())
            return false;
    }
    if (pairs.isEmpty())
        return true;
    qsizetype first = 0;
    if (!hasSection(section)) {
        // The first write makes the section, as writeString makes it.
        if (!edit(section, &pairs[0].first, &pairs[0].second))
            return false;
        first = 1;
    }
    // The section's bounds and keys, found once; as each write would find
    // them: the first section of the name, the first line of a key.
    QStringList lines = readLines();
    const auto [secStart, secEnd] = sectionBounds(lines, section);
    if (secStart < 0) {
        // A name the header does not read back as (blanks around it): each
        // write on its own, as writeString does it.
        for (qsizetype p = first; p < pairs.size(); ++p)
            if (!edit(section, &pairs[p].first, &pairs[p].second))
                return false;
        return true;
    }
    qsizetype lastContent = secStart;
    QHash<QString, qsizetype> lineOf;  // a key's line: >= 0 in lines, < 0 -(n + 1) in added
    for (qsizetype i = secStart + 1; i < secEnd; ++i) {
        QString k;
        if (!lines[i].trimmed().isEmpty())
            lastContent = i;
        if (splitKey(lines[i], &k, nullptr) && !lineOf.contains(k.toCaseFolded()))
            lineOf.insert(k.toCaseFolded(), i);
    }
    // A new key goes after the section's last line with content, each after
    // the one added before it.
    QStringList added;
    for (qsizetype p = first; p < pairs.size(); ++p) {
        const auto& [key, value] = pairs[p];
        // Found as edit() finds it: the key as given against the lines'
        // keys, which are read without blanks around them.
        const auto at = lineOf.constFind(key.toCaseFolded());
        if (at == lineOf.constEnd()) {
            const QString folded = key.trimmed().toCaseFolded();
            if (!lineOf.contains(folded))
                lineOf.insert(folded, -(added.size() + 1));
            added << key + QLatin1Char('=') + value;
            continue;
        }
        QString& line = at.value() >= 0 ? lines[at.value()] : added[-at.value() - 1];
        QString k;
        splitKey(line, &k, nullptr);
        line = k + QLatin1Char('=') + value;
    }
    if (added.isEmpty())
        return writeLines(lines);
    QStringList out = lines.mid(0, lastContent + 1);
    out.reserve(lines.size() + added.size());
    out << added << lines.mid(lastContent + 1);
    return writeLines(out);
}

bool ProfileFile::deleteKey(const QString& section, const QString& key)
{
    return edit(section, &key, nullptr);
}

bool ProfileFile::deleteSection(const QString& section)
{
    return edit(section, nullptr, nullptr);
}

QStringList ProfileFile::keys(const QString& section) const
{
    QStringList out;
    const QStringList lines = readLines();
    const auto [start, end] = sectionBounds(lines, section);
    for (qsizetype i = start + 1; start >= 0 && i < end; ++i) {
        QString k;
        if (splitKey(lines[i], &k, nullptr))
            out << k;
    }
    return out;
}

bool ProfileFile::hasSection(const QString& section) const
{
    for (const QString& line : readLines()) {
        const QString s = sectionOf(line);
        if (!s.isNull() && same(s, section))
            return true;
    }
    return false;
}

QString ProfileNumber(long long value)
{
    return value >= 0 ? QStringLiteral(" %1").arg(value) : QString::number(value);
}

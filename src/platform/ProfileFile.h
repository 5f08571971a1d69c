#pragma once
// A profile (".INI") file read and written key by key, with the behaviour of
// the Windows profile functions the programs were written against:
// sections and keys match without regard to case, values are cut to the
// caller's buffer, integers come back as the profile function gives them,
// and everything else in the file (order, comments, unknown lines) is kept.
// Every write replaces the file atomically.
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

class ProfileFile {
public:
    explicit ProfileFile(QString path);

    const QString& path() const { return m_path; }

    // GetPrivateProfileString: the value of key in section, or defaultValue
    // when missing; at most bufferSize - 1 characters. Surrounding blanks are
    // removed and one pair of matching quotes around the value is dropped.
    QString readString(const QString& section, const QString& key,
                       const QString& defaultValue, int bufferSize) const;

    // GetPrivateProfileInt: the leading decimal number of the value, or
    // defaultValue when the key is missing. A negative value gives 0, text
    // without digits gives 0.
    int readInt(const QString& section, const QString& key, int defaultValue) const;

    // Every key of the first section of the name, read in one pass over the
    // file: the value as readString gives it (the first of two equal keys),
    // under the key's case-folded name (QString::toCaseFolded). For reading
    // many keys of one section, which key by key would read the section
    // once for each of them.
    QHash<QString, QString> readSection(const QString& section, int bufferSize) const;

    // WritePrivateProfileString with a value: adds or replaces the key.
    // Refused (false, with the reason in lastError(), nothing written) when
    // the text could not be read back as given: a line break in the
    // section, key or value, "]" in the section name, "=" in the key, or a
    // key starting with "[" or ";". With two sections of one name, reads
    // and edits both use the first.
    bool writeString(const QString& section, const QString& key, const QString& value);
    // writeString for each pair in turn, done in one pass over the file's
    // lines with the same result. The pairs are checked first: when one is
    // refused, nothing is written and lastError() says why.
    bool writeStrings(const QString& section, const QList<std::pair<QString, QString>>& pairs);
    // WritePrivateProfileString with no value: removes the key.
    bool deleteKey(const QString& section, const QString& key);
    // WritePrivateProfileString with no key: removes the whole section.
    bool deleteSection(const QString& section);

    // Keys of a section in file order (for listings and tests).
    QStringList keys(const QString& section) const;
    bool hasSection(const QString& section) const;

    // Text of the last failed write, empty after a good one.
    const QString& lastError() const { return m_error; }

    // Many changes as one replacement of the file: after beginUpdate() reads
    // and writes work on the file's lines held here, and commitUpdate()
    // writes them out in one step. beginUpdate() is false when the file
    // exists but cannot be read; a false commitUpdate() leaves the file as it
    // was. Either way lastError() says why. cancelUpdate() drops the changes.
    bool beginUpdate();
    bool commitUpdate();
    void cancelUpdate() { m_pending.reset(); }
    // Every line of the file, without line ends; and all of them replaced.
    QStringList lines() const { return readLines(); }
    bool replaceLines(const QStringList& lines) { return writeLines(lines); }

private:
    QStringList readLines() const;
    bool writeLines(const QStringList& lines);
    bool edit(const QString& section, const QString* key, const QString* value);
    QString refusal(const QString& section, const QString& key, const QString& value) const;

    QString m_path;
    QString m_error;
    std::optional<QStringList> m_pending;  // lines of an update in progress
};

// Numbers as the legacy code writes them: a leading blank for values of 0
// and above ("Str$" form).
QString ProfileNumber(long long value);

// A 16-bit signed view of an integer, as the legacy code keeps them.
inline short ToInt16(long long v) { return static_cast<short>(static_cast<unsigned short>(v & 0xFFFF)); }

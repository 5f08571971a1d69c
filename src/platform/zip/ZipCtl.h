#pragma once
// The zip control of the modem program: unpacks an archive into a folder
// and lists its files, with libzip underneath.
//
// Extraction refuses the whole archive, before anything is written, when
// one of its entries would land outside the destination: a name that is
// absolute ("/x", "\x", "C:x"), a name with a ".." part, an entry that is
// a link or any other special file, or an entry whose folders pass through
// a link lying in the destination already. Folders are made one level at a
// time and entered without following links. Files are written through a
// temporary file that then replaces the target, so a link lying in the
// destination under an entry's name is replaced and never followed. A
// write the system refuses (a full disk) is reported with the system's
// reason, and leaves no part of that file behind.
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>

class ZipCtl : public QObject {
    Q_OBJECT
public:
    explicit ZipCtl(QObject* parent = nullptr);

    // Folder the files are extracted into (created when missing).
    QString Destination() const { return m_destination; }
    void setDestination(const QString& folder) { m_destination = folder; }
    // The archive to work on.
    QString ZipFile() const { return m_zipFile; }
    void setZipFile(const QString& path) { m_zipFile = path; }
    // What extraction does with a file that exists already:
    // OverwriteAll replaces it without asking; any other value keeps the
    // existing file and skips the entry.
    static constexpr int OverwriteAll = 2;
    int Option() const { return m_option; }
    void setOption(int option) { m_option = option; }

    // Extracts every entry into the destination. `flags` is reserved and
    // left as it is. Returns 0 when every entry was written (or skipped by
    // the option), otherwise a non-zero status with the reason in
    // LastError(); files written before a failure stay.
    int Extract(std::int16_t& flags);

    // Raises FileListed once for each file of the archive (folders are not
    // listed), in archive order, under the name Extract writes it as below
    // the destination (a backslash in an entry's name separates folders, as
    // "/" does). Returns 0, or non-zero with LastError().
    int List();

    // Status values.
    static constexpr int Ok = 0;
    static constexpr int CannotOpen = 1;
    static constexpr int Refused = 2;   // a hostile entry or a link in the way; nothing written
    static constexpr int ReadFailed = 3;
    static constexpr int WriteFailed = 4;

    QString LastError() const { return m_error; }
    // Full paths of the files the last extraction wrote, in archive order.
    QStringList Extracted() const { return m_extracted; }

    // Why an entry name may not be extracted, empty when it may.
    static QString UnsafeName(const QString& name);

signals:
    void FileListed(const QString& name, qint64 size, qint64 compressedSize, const QDateTime& modified,
                    quint32 crc);

private:
    QString m_destination;
    QString m_zipFile;
    int m_option = 0;
    QString m_error;
    QStringList m_extracted;
};

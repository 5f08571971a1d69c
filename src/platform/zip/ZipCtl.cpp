#include "ZipCtl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRandomGenerator>

#include <zip.h>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct ArchiveCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct FileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using EntryFile = std::unique_ptr<zip_file_t, FileCloser>;

Archive openArchive(const QString& path, QString* error)
{
    int code = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &code);
    if (!z) {
        zip_error_t e;
        zip_error_init_with_code(&e, code);
        *error = QStringLiteral("The archive \"%1\" could not be opened: %2")
                     .arg(path, QString::fromLocal8Bit(zip_error_strerror(&e)));
        zip_error_fini(&e);
    }
    return Archive(z);
}

QString entryName(zip_t* z, zip_uint64_t i)
{
    const char* n = zip_get_name(z, i, ZIP_FL_ENC_GUESS);
    return n ? QString::fromUtf8(n) : QString();
}

// The Unix file type of an entry, 0 when the archive does not say.
unsigned unixType(zip_t* z, zip_uint64_t i)
{
    zip_uint8_t opsys = 0;
    zip_uint32_t attr = 0;
    if (zip_file_get_external_attributes(z, i, 0, &opsys, &attr) != 0 || opsys != ZIP_OPSYS_UNIX)
        return 0;
    return (attr >> 16) & S_IFMT;
}

// The folders an entry lies in, outermost first; for a folder entry the
// folder itself too.
QStringList folderLevels(const QString& name)
{
    QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!name.endsWith(QLatin1Char('/')) && !parts.isEmpty())
        parts.removeLast();
    parts.removeAll(QStringLiteral("."));
    return parts;
}

QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// An open file descriptor, closed with the object.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    Descriptor(Descriptor&& other) noexcept : m_fd(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = other.release();
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }
    int fd() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd;
};

// Opens (and makes where missing) the folders below `base` one level at a
// time, never following a link. Invalid with the reason in `why` on failure.
Descriptor openFolders(int base, const QStringList& levels, QString* why)
{
    Descriptor dir(::dup(base));
    for (const QString& level : levels) {
        const QByteArray part = QFile::encodeName(level);
        if (::mkdirat(dir.fd(), part.constData(), 0755) != 0 && errno != EEXIST) {
            *why = systemReason(errno);
            return Descriptor();
        }
        Descriptor next(::openat(dir.fd(), part.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid()) {
            *why = errno == ELOOP ? QStringLiteral("\"%1\" is a link").arg(level) : systemReason(errno);
            return Descriptor();
        }
        dir = std::move(next);
    }
    return dir;
}

// The names in the folders an extraction writes into, each folder read
// once (by the folder's name inside the destination), kept by their
// lower-case form, and kept up to date as files are written and removed.
class FolderNames {
public:
    // The plain files of the folder whose names differ from `leaf` in letter
    // case only (the old file system held one file for all of them). Links
    // and folders are not counted.
    QList<QByteArray> caseVariants(int dir, const QString& folder, const QByteArray& leaf)
    {
        QList<QByteArray> out;
        const QString wanted = QFile::decodeName(leaf);
        for (const QByteArray& name : names(dir, folder).value(wanted.toLower())) {
            struct stat st;
            if (name != leaf && ::fstatat(dir, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
                out << name;
        }
        return out;
    }
    void added(const QString& folder, const QByteArray& leaf)
    {
        QList<QByteArray>& same = m_folders[folder][QFile::decodeName(leaf).toLower()];
        if (!same.contains(leaf))
            same << leaf;
    }
    void removed(const QString& folder, const QByteArray& leaf)
    {
        m_folders[folder][QFile::decodeName(leaf).toLower()].removeAll(leaf);
    }

private:
    using Names = QHash<QString, QList<QByteArray>>;
    const Names& names(int dir, const QString& folder)
    {
        auto found = m_folders.find(folder);
        if (found != m_folders.end())
            return *found;
        Names names;
        const int fd = ::dup(dir);
        if (DIR* d = fd >= 0 ? ::fdopendir(fd) : nullptr) {
            ::rewinddir(d);
            while (const dirent* e = ::readdir(d))
                names[QFile::decodeName(e->d_name).toLower()] << QByteArray(e->d_name);
            ::closedir(d);
        } else if (fd >= 0) {
            ::close(fd);
        }
        return *m_folders.insert(folder, names);
    }
    QHash<QString, Names> m_folders;
};

// A new file of a name of its own in the folder, for the data of one entry.
Descriptor createTemporary(int dir, QByteArray* name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        *name = ".unzip-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        Descriptor fd(::openat(dir, name->constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (fd.valid() || errno != EEXIST)
            return fd;
    }
    return Descriptor();
}

// Writes every byte; false with errno set when the system refuses (a full
// disk: ENOSPC).
bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t done = ::write(fd, data, size);
        if (done < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += done;
        size -= size_t(done);
    }
    return true;
}

}  // namespace

ZipCtl::ZipCtl(QObject* parent) : QObject(parent) {}

QString ZipCtl::UnsafeName(const QString& name)
{
    QString n = name;
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (n.isEmpty())
        return QStringLiteral("has no name");
    if (n.startsWith(QLatin1Char('/')) || (n.size() >= 2 && n[1] == QLatin1Char(':') && n[0].isLetter()))
        return QStringLiteral("is an absolute path");
    for (const QString& part : n.split(QLatin1Char('/')))
        if (part == QLatin1String(".."))
            return QStringLiteral("leads out of the folder");
    for (const QChar c : n)
        if (c.unicode() < 32)
            return QStringLiteral("holds a control character");
    return QString();
}

int ZipCtl::List()
{
    m_error.clear();
    Archive z = openArchive(m_zipFile, &m_error);
    if (!z)
        return CannotOpen;
    const zip_int64_t n = zip_get_num_entries(z.get(), 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(z.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS, &st) != 0)
            continue;
        // Named as extraction names it: a backslash (an archive made on
        // Windows) separates folders as "/" does.
        QString name = entryName(z.get(), zip_uint64_t(i));
        name.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (name.endsWith(QLatin1Char('/')))
            continue;  // a folder
        const QDateTime modified = (st.valid & ZIP_STAT_MTIME) ? QDateTime::fromSecsSinceEpoch(st.mtime) : QDateTime();
        emit FileListed(name, (st.valid & ZIP_STAT_SIZE) ? qint64(st.size) : 0,
                        (st.valid & ZIP_STAT_COMP_SIZE) ? qint64(st.comp_size) : 0, modified,
                        (st.valid & ZIP_STAT_CRC) ? quint32(st.crc) : 0);
    }
    return Ok;
}

int ZipCtl::Extract(std::int16_t& flags)
{
    (void)flags;
    m_error.clear();
    m_extracted.clear();
    Archive z = openArchive(m_zipFile, &m_error);
    if (!z)
        return CannotOpen;
    const zip_int64_t n = zip_get_num_entries(z.get(), 0);

    // Every entry is looked at before anything is written.
    QStringList names;
    for (zip_int64_t i = 0; i < n; ++i) {
        const QString raw = entryName(z.get(), zip_uint64_t(i));
        QString why = UnsafeName(raw);
        const unsigned type = unixType(z.get(), zip_uint64_t(i));
        if (why.isEmpty() && type != 0 && type != S_IFREG && type != S_IFDIR)
            why = type == S_IFLNK ? QStringLiteral("is a link") : QStringLiteral("is no ordinary file");
        if (!why.isEmpty()) {
            m_error = QStringLiteral("The archive \"%1\" was not unpacked: its entry \"%2\" %3.").arg(m_zipFile, raw, why);
            return Refused;
        }
        QString name = raw;
        name.replace(QLatin1Char('\\'), QLatin1Char('/'));
        names << name;
    }

    if (!QDir().mkpath(m_destination)) {
        m_error = QStringLiteral("The folder \"%1\" could not be created.").arg(m_destination);
        return WriteFailed;
    }
    const QString base = QFileInfo(m_destination).canonicalFilePath();

    // No entry may pass through a link that lies in the destination already
    // (wherever it leads): such an archive is refused before any folder of
    // it is made.
    for (const QString& name : names) {
        QString path = base;
        for (const QString& level : folderLevels(name)) {
            path += QLatin1Char('/') + level;
            struct stat st;
            if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
                break;  // missing: made below
            if (S_ISLNK(st.st_mode)) {
                m_error = QStringLiteral("The archive \"%1\" was not unpacked: its entry \"%2\" leads through the link \"%3\".")
                              .arg(m_zipFile, name, path);
                return Refused;
            }
            if (!S_ISDIR(st.st_mode))
                break;  // no folder: reported when the entry is unpacked
        }
    }

    FolderNames folderNames;
    const Descriptor baseDir(::open(QFile::encodeName(base).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!baseDir.valid()) {
        m_error = QStringLiteral("The folder \"%1\" could not be opened: %2").arg(m_destination, systemReason(errno));
        return WriteFailed;
    }

    for (zip_int64_t i = 0; i < n; ++i) {
        const QString& name = names[int(i)];
        const bool isFolder = name.endsWith(QLatin1Char('/'));
        const QString target = base + QLatin1Char('/') + (isFolder ? name.chopped(1) : name);

        // The folders, one level at a time, each opened without following
        // a link, so that nothing is made or written outside the destination.
        QString why;
        const Descriptor dir = openFolders(baseDir.fd(), folderLevels(name), &why);
        if (!dir.valid()) {
            m_error = QStringLiteral("The archive's entry \"%1\" could not be unpacked into \"%2\": %3")
                          .arg(name, m_destination, why);
            return WriteFailed;
        }
        if (isFolder)
            continue;
        const QByteArray leaf = QFile::encodeName(name.section(QLatin1Char('/'), -1));
        struct stat existing;
        if (::fstatat(dir.fd(), leaf.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISDIR(existing.st_mode)) {
                m_error = QStringLiteral("The archive's file \"%1\" cannot replace the folder \"%2\".").arg(name, target);
                return WriteFailed;
            }
            if (m_option != OverwriteAll)
                continue;
        }
        // A file of the name in another letter case ("storm.dat" for the
        // entry "STORM.DAT") is the same file to the old programs: it is
        // replaced, or kept, as that one would be, never left beside it.
        const QString folder = name.section(QLatin1Char('/'), 0, -2);
        const QList<QByteArray> variants = folderNames.caseVariants(dir.fd(), folder, leaf);
        if (!variants.isEmpty() && m_option != OverwriteAll)
            continue;

        EntryFile in(zip_fopen_index(z.get(), zip_uint64_t(i), 0));
        if (!in) {
            m_error = QStringLiteral("The archive's entry \"%1\" could not be read: %2")
                          .arg(name, QString::fromLocal8Bit(zip_strerror(z.get())));
            return ReadFailed;
        }
        QByteArray temporary;
        Descriptor out = createTemporary(dir.fd(), &temporary);
        if (!out.valid()) {
            m_error = QStringLiteral("\"%1\" could not be written: %2").arg(target, systemReason(errno));
            return WriteFailed;
        }
        // A failure below leaves no part of the file behind.
        auto failed = [&](int status, const QString& error) {
            out.reset();
            ::unlinkat(dir.fd(), temporary.constData(), 0);
            m_error = error;
            return status;
        };
        char buffer[65536];
        for (;;) {
            const zip_int64_t got = zip_fread(in.get(), buffer, sizeof buffer);
            if (got < 0)
                return failed(ReadFailed, QStringLiteral("The archive's entry \"%1\" is damaged: %2")
                                              .arg(name, QString::fromLocal8Bit(zip_file_strerror(in.get()))));
            if (got == 0)
                break;
            if (!writeAll(out.fd(), buffer, size_t(got)))
                return failed(WriteFailed, QStringLiteral("\"%1\" could not be written: %2").arg(target, systemReason(errno)));
        }
        in.reset();
        ::fchmod(out.fd(), 0644);
        if (::close(out.release()) != 0)
            return failed(WriteFailed, QStringLiteral("\"%1\" could not be written: %2").arg(target, systemReason(errno)));
        // renameat() replaces whatever stands under the name, a link
        // included, without following it.
        if (::renameat(dir.fd(), temporary.constData(), dir.fd(), leaf.constData()) != 0)
            return failed(WriteFailed, QStringLiteral("\"%1\" could not be written: %2").arg(target, systemReason(errno)));
        folderNames.added(folder, leaf);
        for (const QByteArray& old : variants) {
            if (::unlinkat(dir.fd(), old.constData(), 0) == 0)
                folderNames.removed(folder, old);
        }
        m_extracted << target;
    }
    return Ok;
}

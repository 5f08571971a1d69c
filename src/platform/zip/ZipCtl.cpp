#include "ZipCtl.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <zip.h>

#include <cstdio>
#include <memory>
#include <sys/stat.h>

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

bool insideFolder(const QString& canonicalBase, const QString& canonicalPath)
{
    return canonicalPath == canonicalBase || canonicalPath.startsWith(canonicalBase + QLatin1Char('/'));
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
        const QString name = entryName(z.get(), zip_uint64_t(i));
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

    for (zip_int64_t i = 0; i < n; ++i) {
        const QString& name = names[int(i)];
        const bool isFolder = name.endsWith(QLatin1Char('/'));
        const QString target = QDir(base).filePath(isFolder ? name.chopped(1) : name);
        const QString parent = isFolder ? target : QFileInfo(target).path();
        if (!QDir().mkpath(parent) || !insideFolder(base, QFileInfo(parent).canonicalFilePath())) {
            m_error = QStringLiteral("The archive's entry \"%1\" could not be unpacked into \"%2\".").arg(name, m_destination);
            return WriteFailed;
        }
        if (isFolder)
            continue;
        const QFileInfo existing(target);
        if (existing.exists() || existing.isSymLink()) {
            if (existing.isDir() && !existing.isSymLink()) {
                m_error = QStringLiteral("The archive's file \"%1\" cannot replace the folder \"%2\".").arg(name, target);
                return WriteFailed;
            }
            if (m_option != OverwriteAll)
                continue;
        }

        EntryFile in(zip_fopen_index(z.get(), zip_uint64_t(i), 0));
        if (!in) {
            m_error = QStringLiteral("The archive's entry \"%1\" could not be read: %2")
                          .arg(name, QString::fromLocal8Bit(zip_strerror(z.get())));
            return ReadFailed;
        }
        QTemporaryFile out(parent + QStringLiteral("/.unzip-XXXXXX"));
        if (!out.open()) {
            m_error = QStringLiteral("\"%1\" could not be written: %2").arg(target, out.errorString());
            return WriteFailed;
        }
        char buffer[65536];
        for (;;) {
            const zip_int64_t got = zip_fread(in.get(), buffer, sizeof buffer);
            if (got < 0) {
                m_error = QStringLiteral("The archive's entry \"%1\" is damaged: %2")
                              .arg(name, QString::fromLocal8Bit(zip_file_strerror(in.get())));
                return ReadFailed;
            }
            if (got == 0)
                break;
            if (out.write(buffer, got) != got) {
                m_error = QStringLiteral("\"%1\" could not be written: %2").arg(target, out.errorString());
                return WriteFailed;
            }
        }
        in.reset();
        if (!out.flush()) {
            m_error = QStringLiteral("\"%1\" could not be written: %2").arg(target, out.errorString());
            return WriteFailed;
        }
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                           QFileDevice::ReadOther);
        // rename() replaces whatever stands under the name, a link included,
        // without following it.
        out.setAutoRemove(false);
        const QString temporary = out.fileName();
        out.close();
        if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0) {
            QFile::remove(temporary);
            m_error = QStringLiteral("\"%1\" could not be written.").arg(target);
            return WriteFailed;
        }
        m_extracted << target;
    }
    return Ok;
}

#pragma once
// Builds zip archives for tests with libzip: ordinary files, folders,
// links and names that no safe extraction may follow.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <sys/stat.h>
#include <zip.h>

struct ZipMakerEntry {
    QString name;
    QByteArray data;
    enum Kind { File, Folder, Link } kind = File;  // a link's target is its data
};

// Writes the archive; false when libzip refuses.
inline bool MakeZip(const QString& path, const QList<ZipMakerEntry>& entries)
{
    QFile::remove(path);
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z)
        return false;
    for (const ZipMakerEntry& e : entries) {
        const QByteArray name = e.name.toUtf8();
        zip_int64_t idx = -1;
        if (e.kind == ZipMakerEntry::Folder) {
            idx = zip_dir_add(z, name.constData(), ZIP_FL_ENC_UTF_8);
        } else {
            // libzip takes no buffer of length 0 into its care: an empty
            // entry gets none.
            void* copy = nullptr;
            if (!e.data.isEmpty()) {
                copy = malloc(size_t(e.data.size()));
                memcpy(copy, e.data.constData(), size_t(e.data.size()));
            }
            zip_source_t* src = zip_source_buffer(z, copy, zip_uint64_t(e.data.size()), copy != nullptr);
            idx = zip_file_add(z, name.constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
            if (idx < 0)
                zip_source_free(src);
        }
        if (idx < 0) {
            zip_discard(z);
            return false;
        }
        const zip_uint32_t mode = e.kind == ZipMakerEntry::Link ? (S_IFLNK | 0777)
                                  : e.kind == ZipMakerEntry::Folder ? (S_IFDIR | 0755)
                                                                     : (S_IFREG | 0644);
        zip_file_set_external_attributes(z, zip_uint64_t(idx), 0, ZIP_OPSYS_UNIX, mode << 16);
    }
    return zip_close(z) == 0;
}

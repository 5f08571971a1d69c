#include "PrivateFile.h"

#include <QFile>
#include <QSaveFile>

namespace PrivateFile {

bool Write(const QString& path, const QByteArray& bytes, QString* error)
{
    QSaveFile f(path);
    // Unbuffered, so a failing write shows in write() itself.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        *error = f.errorString();
        return false;
    }
    // The temporary file takes the old file's permissions when it is made;
    // narrow them before a byte of the secret is written.
    if (!f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        *error = f.errorString();
        f.cancelWriting();
        return false;
    }
    if (f.write(bytes) != bytes.size() || !f.commit()) {
        *error = f.errorString();
        return false;
    }
    return true;
}

}  // namespace PrivateFile

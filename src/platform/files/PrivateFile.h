#pragma once
// Writing a whole file that holds a secret (an account password): it is
// created readable and writable by its owner only, and replaces the old
// file only once it is completely written. An old file's looser
// permissions are not carried over.
#include <QByteArray>
#include <QString>

namespace PrivateFile {

// Writes bytes to path; false with the reason in *error.
bool Write(const QString& path, const QByteArray& bytes, QString* error);

}  // namespace PrivateFile

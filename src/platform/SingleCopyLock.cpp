#include "SingleCopyLock.h"

#include "AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

SingleCopyLock::SingleCopyLock(const QString& fileName)
    : m_path(QDir(AppPaths::SettingsFolder()).filePath(fileName))
{
}

SingleCopyLock::~SingleCopyLock() = default;

namespace {

// True when a lock file lies under the name that this user did not make: a
// file of another user, a link or anything but a plain file. Another user
// who may write to the settings folder could plant one to keep the program
// from starting.
bool foreignLock(const QByteArray& path)
{
    struct stat st;
    if (::lstat(path.constData(), &st) != 0)
        return false;
    return !S_ISREG(st.st_mode) || st.st_uid != ::geteuid();
}

}  // namespace

SingleCopyLock::Result SingleCopyLock::Acquire()
{
    m_reason.clear();
    const QByteArray path = QFile::encodeName(m_path);
    // A lock that is not the user's own is not honoured: it is removed, and
    // when it cannot be, this copy goes on without the guard.
    if (foreignLock(path) && ::unlink(path.constData()) != 0 && errno != ENOENT) {
        m_reason = QStringLiteral("The lock file %1 belongs to another user and cannot be removed: %2")
                       .arg(QDir::toNativeSeparators(m_path), QString::fromLocal8Bit(std::strerror(errno)));
        return CannotCreate;
    }
    m_lock = std::make_unique<QLockFile>(m_path);
    // A lock whose process is gone is stale at once, whatever its age.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0))
        return Acquired;
    const QLockFile::LockError error = m_lock->error();
    m_lock.reset();
    if (error == QLockFile::LockFailedError) {
        // Planted again since the look above: still not honoured.
        if (foreignLock(path)) {
            m_reason = QStringLiteral("The lock file %1 belongs to another user").arg(QDir::toNativeSeparators(m_path));
            return CannotCreate;
        }
        return HeldByAnother;
    }

    // Find out why the file cannot be made, to say so.
    const QString folder = QFileInfo(m_path).absolutePath();
    const QFileInfo dir(folder);
    QString why;
    if (!dir.exists()) {
        why = QStringLiteral("the folder does not exist");
    } else if (!dir.isDir()) {
        why = QStringLiteral("it is not a folder");
    } else {
        const bool existed = QFileInfo::exists(m_path);
        QFile probe(m_path);
        if (!probe.open(QIODevice::WriteOnly | QIODevice::Append)) {
            why = probe.errorString();
        } else {
            // A file that can be made but not written to (a full disk) tells
            // its reason only when something is written.
            const bool written = existed || (probe.write("\n", 1) == 1 && probe.flush());
            const QString writeError = probe.errorString();
            probe.close();
            if (!existed)
                QFile::remove(m_path);
            if (!written)
                why = writeError;
            else
                why = error == QLockFile::PermissionError ? QStringLiteral("Permission denied")
                                                          : QStringLiteral("unknown error");
        }
    }
    m_reason = QStringLiteral("The lock file cannot be made in %1: %2").arg(QDir::toNativeSeparators(folder), why);
    return CannotCreate;
}

void SingleCopyLock::Release() { m_lock.reset(); }

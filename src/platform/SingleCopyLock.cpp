#include "SingleCopyLock.h"

#include "AppPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

SingleCopyLock::SingleCopyLock(const QString& fileName)
    : m_path(QDir(AppPaths::SettingsFolder()).filePath(fileName))
{
}

SingleCopyLock::~SingleCopyLock() = default;

SingleCopyLock::Result SingleCopyLock::Acquire()
{
    m_reason.clear();
    m_lock = std::make_unique<QLockFile>(m_path);
    // A lock whose process is gone is stale at once, whatever its age.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0))
        return Acquired;
    const QLockFile::LockError error = m_lock->error();
    m_lock.reset();
    if (error == QLockFile::LockFailedError)
        return HeldByAnother;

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
            probe.close();
            if (!existed)
                QFile::remove(m_path);
            why = error == QLockFile::PermissionError ? QStringLiteral("Permission denied")
                                                      : QStringLiteral("unknown error");
        }
    }
    m_reason = QStringLiteral("The lock file cannot be made in %1: %2").arg(QDir::toNativeSeparators(folder), why);
    return CannotCreate;
}

void SingleCopyLock::Release() { m_lock.reset(); }

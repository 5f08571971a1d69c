#include "SingleInstance.h"

#include "AppPaths.h"

#include <QLockFile>

SingleInstance::SingleInstance(const QString& lockName) : m_path(AppPaths::SettingsFolder() + lockName) {}

SingleInstance::~SingleInstance() { release(); }

bool SingleInstance::tryAcquire()
{
    if (held())
        return true;
    m_lock = std::make_unique<QLockFile>(m_path);
    // No age limit: a lock counts as stale only when its process is gone,
    // which QLockFile checks by the process id it wrote.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0))
        return true;
    m_lock.reset();
    return false;
}

bool SingleInstance::held() const { return m_lock && m_lock->isLocked(); }

void SingleInstance::release()
{
    if (m_lock)
        m_lock->unlock();
    m_lock.reset();
}

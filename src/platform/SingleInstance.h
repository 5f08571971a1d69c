#pragma once
// One running copy per user: a lock file in the settings folder, held for
// the life of the object. A lock left behind by a copy that died (its
// process is gone) is taken over.
#include <QString>

#include <memory>

class QLockFile;

class SingleInstance {
public:
    // lockName is the file name inside the settings folder ("slotplan.lock").
    explicit SingleInstance(const QString& lockName);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this copy now holds the lock (or held it already); false
    // when another running copy holds it.
    bool tryAcquire();
    bool held() const;
    // Gives the lock up (also done by the destructor).
    void release();
    QString path() const { return m_path; }

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};

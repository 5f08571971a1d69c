#pragma once
// One running copy per user: a lock file in the settings folder. A lock left
// behind by a copy that died is taken over. Only a lock that is the user's
// own plain file is honoured: one of another user (a settings folder that
// others may write to) or a link is removed, or, when it cannot be, the
// lock is given up with CannotCreate and its reason.
#include <QString>
#include <memory>

class QLockFile;

class SingleCopyLock {
public:
    enum Result {
        Acquired,       // this copy holds the lock
        HeldByAnother,  // a live copy holds it
        CannotCreate    // the lock file cannot be made (or another user's
                        // stands in the way); Reason() says why
    };

    // fileName is made inside the settings folder.
    explicit SingleCopyLock(const QString& fileName);
    ~SingleCopyLock();

    Result Acquire();
    // The folder and the reason when Acquire gave CannotCreate.
    QString Reason() const { return m_reason; }
    QString Path() const { return m_path; }
    void Release();

private:
    QString m_path;
    QString m_reason;
    std::unique_ptr<QLockFile> m_lock;
};

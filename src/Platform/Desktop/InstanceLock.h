#pragma once

#include <QString>

// An exclusive flock() on a lock file: the one thing that decides which process is the
// running copy when there is no session bus. The kernel drops the lock when the holder
// exits or dies, so a crashed copy never blocks the next start, and a stopped one keeps
// it for as long as it lives.
class InstanceLock {
public:
    enum class Result { Acquired, Held, Failed };

    explicit InstanceLock(QString path);
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    // Never waits. On success the file holds this process's id, for messages about it.
    Result tryAcquire();
    void release();
    bool isHeld() const { return m_fd >= 0; }
    QString errorString() const { return m_error; }

    // The process id the holder wrote, or 0 when there is none to read.
    static qint64 holderProcessId(const QString &path);

private:
    QString m_path;
    QString m_error;
    int m_fd = -1;
};

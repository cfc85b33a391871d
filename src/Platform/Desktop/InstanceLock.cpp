#include "Platform/Desktop/InstanceLock.h"

#include "Platform/RegularFile.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

InstanceLock::InstanceLock(QString path)
    : m_path(std::move(path))
{
}

InstanceLock::~InstanceLock()
{
    release();
}

InstanceLock::Result InstanceLock::tryAcquire()
{
    if (m_fd >= 0)
        return Result::Acquired;
    const QByteArray path = QFile::encodeName(m_path);
    // Close-on-exec: a program this one starts must not inherit the lock and keep it
    // after this process is gone.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return Result::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return Result::Held;
        m_error = QString::fromLocal8Bit(std::strerror(error));
        return Result::Failed;
    }
    m_fd = fd;
    const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
    if (::ftruncate(fd, 0) == 0)
        (void)::pwrite(fd, pid.constData(), size_t(pid.size()), 0);
    return Result::Acquired;
}

void InstanceLock::release()
{
    if (m_fd < 0)
        return;
    // The next holder writes its own id; until then the file names nobody.
    (void)::ftruncate(m_fd, 0);
    ::close(m_fd);
    m_fd = -1;
}

qint64 InstanceLock::holderProcessId(const QString &path)
{
    // Anything at the lock's name that takes an flock serves as the lock, a FIFO too, and reading
    // one waits for bytes that never come: it would hold the start for as long as the running
    // copy lives.
    RegularFile file(path);
    const std::optional<QByteArray> bytes = file.readAll(32);
    if (!bytes)
        return 0;
    bool ok = false;
    const qint64 pid = bytes->trimmed().toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
}

#include "Platform/RegularFileRead.h"

#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

RegularFileRead refused(const char *why)
{
    RegularFileRead read;
    read.refusal = why;
    return read;
}

} // namespace

RegularFileRead RegularFileRead::of(const QString &path, qsizetype limit)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            RegularFileRead nothing;
            nothing.missing = true;
            return nothing;
        }
        return refused("cannot be opened");
    }
    const auto closeFile = qScopeGuard([fd] { ::close(fd); });
    struct stat info { };
    if (::fstat(fd, &info) != 0)
        return refused("cannot be looked at");
    if (!S_ISREG(info.st_mode))
        return refused("not a regular file");
    if (info.st_size > limit)
        return refused("larger than the writer makes");
    QByteArray bytes;
    // (A sparse file may say more than it holds.)
    bytes.reserve(qsizetype(std::min<off_t>(info.st_size, off_t(1) << 20)));
    char chunk[16384];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return refused("cannot be read");
        if (got == 0)
            break;
        bytes.append(chunk, got);
        if (bytes.size() > limit)
            return refused("larger than the writer makes");
    }
    RegularFileRead taken;
    taken.bytes = std::move(bytes);
    return taken;
}

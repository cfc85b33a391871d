#include "Platform/PipeInput.h"

#include <algorithm>
#include <cerrno>
#include <sys/ioctl.h>
#include <unistd.h>

bool PipeInput::readAvailable(int fd, QByteArray &buffer)
{
    while (true) {
        // As much as is there in one read: a picture is one call, not one per chunk. What
        // comes after it, or the end, makes the descriptor readable again.
        int available = 0;
        if (::ioctl(fd, FIONREAD, &available) != 0)
            available = 0;
        const qsizetype chunk = std::max(available, 16384);
        const qsizetype before = buffer.size();
        buffer.resize(before + chunk);
        const ssize_t count = ::read(fd, buffer.data() + before, size_t(chunk));
        buffer.resize(before + std::max<qsizetype>(count, 0));
        if (count > 0)
            return true;
        if (count < 0 && errno == EINTR)
            continue;
        return count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

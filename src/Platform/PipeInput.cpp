#include "Platform/PipeInput.h"

#include <cerrno>
#include <unistd.h>

bool PipeInput::readAvailable(int fd, QByteArray &buffer)
{
    char chunk[16384];
    while (true) {
        const ssize_t count = ::read(fd, chunk, sizeof chunk);
        if (count > 0) {
            buffer.append(chunk, count);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        return count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

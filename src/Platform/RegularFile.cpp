/*
 * Opens a path once, judges the descriptor it got, then reads it up to a limit. The constructor
 * leaves the object missing, refused or open, and m_fd is 0 or more only when open, so readAll()
 * needs no other test. Each refusal goes through refuse(), which closes the descriptor and so
 * rules out further reading.
 */
#include "Platform/RegularFile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

RegularFile::RegularFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // O_NOCTTY keeps a terminal at the path from becoming the controlling one; O_CLOEXEC keeps the
    // descriptor out of programs run by exec.
    m_fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (m_fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            m_missing = true;
        else
            refuse(Refusal::CannotOpen, errno);
        return;
    }
    if (::fstat(m_fd, &m_status) != 0)
        refuse(Refusal::CannotOpen, errno);
    else if (!S_ISREG(m_status.st_mode))
        refuse(Refusal::NotRegular);
}

RegularFile::~RegularFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

const char *RegularFile::refusalText() const
{
    switch (m_refusal) {
    case Refusal::None:
        return "";
    case Refusal::CannotOpen:
        return "cannot be opened";
    case Refusal::NotRegular:
        return "not a regular file";
    case Refusal::TooLarge:
        return "larger than the writer makes";
    case Refusal::CannotRead:
        return "cannot be read";
    }
    return "";
}

// `error` arrives by value, so the close() below cannot overwrite the errno that is kept.
void RegularFile::refuse(Refusal refusal, int error)
{
    m_refusal = refusal;
    m_error = error;
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

std::optional<QByteArray> RegularFile::readAll(qsizetype limit)
{
    if (m_fd < 0)
        return std::nullopt;
    if (m_status.st_size > limit) {
        refuse(Refusal::TooLarge);
        return std::nullopt;
    }
    QByteArray bytes;
    // (A sparse file may say more than it holds.)
    bytes.reserve(qsizetype(std::min<off_t>(m_status.st_size, off_t(1) << 20)));
    char chunk[16384];
    for (;;) {
        const ssize_t got = ::read(m_fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            refuse(Refusal::CannotRead, errno);
            return std::nullopt;
        }
        if (got == 0)
            return bytes;
        bytes.append(chunk, got);
        // Exactly `limit` bytes pass: with a limit of 100, a file that grew from 100 to 101 bytes
        // after fstat() is refused here.
        if (bytes.size() > limit) {
            refuse(Refusal::TooLarge);
            return std::nullopt;
        }
    }
}

/*
 * Replaces a file in steps that each either succeed or end the call with their name and errno.
 * Until the rename a failure also unlinks the temporary; after it the new content is already in
 * place. The cleanup finds copies left by a killed writer through the infix that both methods
 * share.
 */
#include "Platform/FileReplacement.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::optional<FileReplacement::Failure> FileReplacement::replace(const QString &path, QByteArrayView bytes,
                                                                 std::optional<unsigned> mode)
{
    QByteArray temporary = QFile::encodeName(path) + kTemporaryInfix + "XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC); // 0600 whatever the umask
    if (fd < 0)
        return Failure{QStringLiteral("create the new copy"), errno};

    // Callers pass errno as an argument, so it is read before close and unlink can change it.
    // `open` is false once close was called, since the number may by then belong to another
    // descriptor.
    const auto abandon = [&](const QString &step, int error, bool open) {
        if (open)
            ::close(fd);
        ::unlink(temporary.constData());
        return Failure{step, error};
    };
    if (mode && ::fchmod(fd, mode_t(*mode & 0777)) != 0)
        return abandon(QStringLiteral("set the new copy's mode"), errno, true);
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, std::size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        // A short write is no failure: of 10 bytes with n = 4, the next call writes 6 from offset
        // 4. A result of zero sets no errno, so ENOSPC is reported instead of looping on.
        if (n <= 0)
            return abandon(QStringLiteral("write the new copy"), n < 0 ? errno : ENOSPC, true);
        written += n;
    }
    if (::fsync(fd) != 0)
        return abandon(QStringLiteral("flush the new copy to disk"), errno, true);
    if (::close(fd) != 0)
        return abandon(QStringLiteral("close the new copy"), errno, false);
    if (::rename(temporary.constData(), QFile::encodeName(path).constData()) != 0)
        return abandon(QStringLiteral("replace the file"), errno, false);

    // Without this a power cut can undo the rename and bring the old file back.
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int folderFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failure from here on leaves the new file in place, only not known to survive a power cut.
    if (folderFd < 0)
        return Failure{QStringLiteral("open the folder to flush it"), errno};
    const int synced = ::fsync(folderFd);
    const int syncError = errno;
    ::close(folderFd);
    if (synced != 0)
        return Failure{QStringLiteral("flush the folder to disk"), syncError};
    return std::nullopt;
}

QStringList FileReplacement::removeLeftoverCopies(const QString &path)
{
    const QFileInfo info(path);
    const QString prefix = info.fileName() + QLatin1String(kTemporaryInfix);
    const QStringList names = QDir(info.absolutePath()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    QStringList removed;
    for (const QString &name : names) {
        // The six characters mkostemp fills in: for "a.conf" the prefix has 11 characters and a
        // match 17.
        if (name.startsWith(prefix) && name.size() == prefix.size() + 6) {
            const QString leftover = info.absolutePath() + QLatin1Char('/') + name;
            if (QFile::remove(leftover))
                removed.append(leftover);
        }
    }
    return removed;
}

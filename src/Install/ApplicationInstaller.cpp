/*
 * Installs a file by copying it under a temporary name, setting its permissions and renaming it
 * into place. Each failing step throws an error with its own code or the path concerned, and the
 * source file is left where it was.
 */
#include "Install/ApplicationInstaller.h"

#include "Install/ApplicationInstallError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cstdio>

namespace {

// The first usable folder wins. A path that exists but is a file or is not writable is passed
// over, and mkpath is tried only for a path that does not exist.
std::optional<QString> pickFolder(const QStringList &folders)
{
    for (const QString &folder : folders) {
        const QFileInfo info(folder);
        if (info.exists()) {
            if (info.isDir() && info.isWritable())
                return info.absoluteFilePath();
            continue;
        }
        if (QDir().mkpath(folder))
            return QFileInfo(folder).absoluteFilePath();
    }
    return std::nullopt;
}

} // namespace

QString ApplicationInstaller::install(const QString &source, const QStringList &folders)
{
    const std::optional<QString> folder = pickFolder(folders);
    if (!folder)
        throw ApplicationInstallError(ApplicationInstallError::Code::NoWritableFolder);
    const QString name = QFileInfo(source).fileName();
    const QString destination = *folder + QLatin1Char('/') + name;
    // Staging in the target folder keeps the rename within one file system, where it can replace
    // the file in one step. The fresh UUID keeps two installs from sharing a staging file.
    const QString staging = *folder + QStringLiteral("/.") + name + QLatin1Char('.')
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();

    // Declared before the copy so that every throw below also removes a partial file. After a
    // successful rename the staging path no longer exists and the removal does nothing.
    struct RemoveStaging {
        QString path;
        ~RemoveStaging() { QFile::remove(path); }
    } cleanup{staging};

    if (!QFile::copy(source, staging))
        throw ApplicationInstallError(ApplicationInstallError::Code::CopyFailed, staging);
    QFile copied(staging);
    if (!copied.setPermissions(QFile::permissions(source) | QFileDevice::ReadOwner | QFileDevice::WriteOwner
                               | QFileDevice::ExeOwner))
        throw ApplicationInstallError(ApplicationInstallError::Code::CopyFailed, staging);
    // std::rename replaces an existing destination; QFile::rename would refuse to.
    if (std::rename(QFile::encodeName(staging).constData(), QFile::encodeName(destination).constData()) != 0)
        throw ApplicationInstallError(ApplicationInstallError::Code::ReplaceFailed, destination);
    return destination;
}

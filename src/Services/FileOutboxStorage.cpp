#include "Services/FileOutboxStorage.h"

#include "Logging/Logger.h"
#include "Platform/FileReplacement.h"
#include "Preferences/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaType>

#include <cerrno>
#include <cstring>

namespace {

const QString kComponent = QStringLiteral("outbox");

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

QString FileOutboxStorage::pathBeside(const QString &settingsFilePath)
{
    return QFileInfo(settingsFilePath).absoluteDir().filePath(kFileName);
}

FileOutboxStorage::FileOutboxStorage(QString path, UserDefaults *legacy)
    : m_path(std::move(path))
    , m_legacy(legacy)
{
}

std::optional<QByteArray> FileOutboxStorage::load()
{
    // A copy left by a writer killed before its rename holds nothing the file lacks.
    FileReplacement::removeLeftoverCopies(m_path);
    QFile file(m_path);
    if (file.open(QIODevice::ReadOnly))
        return file.readAll();
    if (file.exists()) {
        Logger::shared().error(kComponent, {"Stored outbox not read: ", pub(file.errorString()), ": ", priv(m_path)});
        return std::nullopt;
    }
    if (!m_legacy)
        return std::nullopt;
    const QVariant value = m_legacy->object(kLegacyKey);
    if (value.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    return value.toByteArray();
}

void FileOutboxStorage::save(const QByteArray &blob)
{
    const QString folder = QFileInfo(m_path).absolutePath();
    // The settings' folder, private like the settings make it.
    if (!QFileInfo(folder).isDir() && QDir().mkpath(folder))
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (const auto failure = FileReplacement::replace(m_path, blob)) {
        Logger::shared().error(kComponent, {"Outbox not written: could not ", pub(failure->step), " (",
                                            pub(systemReason(failure->error)), "); ", priv(m_path),
                                            " kept as it was"});
        return;
    }
    // The file is what the next start reads from now on.
    if (m_legacy && m_legacy->contains(kLegacyKey)) {
        m_legacy->remove(kLegacyKey);
        m_legacy->sync();
    }
}

bool FileOutboxStorage::erase()
{
    if (m_legacy)
        m_legacy->remove(kLegacyKey);
    if (QFile::remove(m_path) || !QFileInfo::exists(m_path))
        return true;
    Logger::shared().error(kComponent, {"Stored outbox not removed: ", priv(m_path)});
    return false;
}

#include "Services/FileOutboxStorage.h"

#include "Logging/Logger.h"
#include "Platform/FileReplacement.h"
#include "Platform/RegularFileRead.h"
#include "Platform/UnreadableCopies.h"
#include "Services/SessionOutbox.h"
#include "Services/StoredOutbox.h"
#include "Settings/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaType>

#include <cerrno>
#include <cstring>

static_assert(FileOutboxStorage::kFileLimit
              == SessionOutbox::kDefaultCapacity * (StoredOutbox::kLongestEvent + 1) - 1 + 25);
// The settings are read whole, so a queue an earlier version kept there must fit them: up to
// what this file holds, in base64.
static_assert(4 * ((FileOutboxStorage::kFileLimit + 2) / 3) < UserDefaults::kFileLimit);

namespace {

const QString kOutboxStorageComponent = QStringLiteral("outbox");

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
    m_loadedLegacy.reset();
    m_unkept = false;
    // A copy left by a writer killed before its rename holds nothing the file lacks.
    FileReplacement::removeLeftoverCopies(m_path);
    RegularFileRead file = RegularFileRead::of(m_path, kFileLimit);
    if (file.bytes)
        return std::move(file.bytes);
    if (!file.missing) {
        // The queue in it may still be good: it must not be written over.
        keepAside(QString::fromLatin1(file.refusal));
        return std::nullopt;
    }
    if (!m_legacy)
        return std::nullopt;
    const QVariant value = m_legacy->object(kLegacyKey);
    if (value.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    m_loadedLegacy = value.toByteArray();
    return m_loadedLegacy;
}

void FileOutboxStorage::keepUnreadable()
{
    keepAside(QStringLiteral("stored events unreadable"));
}

bool FileOutboxStorage::isGone() const
{
    // Removed by other hands (the user, having read the error; a sign-out's erase): there is
    // nothing left to keep, and holding back would lose every event until the next start. The
    // settings' queue counts as gone once they no longer hold the one that was read, or the
    // erased account's queue would be written aside for the next account.
    if (m_loadedLegacy)
        return !m_legacy || m_legacy->object(kLegacyKey) != QVariant(*m_loadedLegacy);
    return UnreadableCopies::isVacant(m_path);
}

std::optional<QString> FileOutboxStorage::copyAside()
{
    // The settings keep a legacy blob until the first save; its copy outlives that.
    return m_loadedLegacy ? UnreadableCopies::writeAside(m_path, *m_loadedLegacy) : UnreadableCopies::moveAside(m_path);
}

void FileOutboxStorage::keepAside(const QString &reason)
{
    const std::optional<QString> aside = copyAside();
    m_unkept = !aside;
    if (aside) {
        Logger::shared().error(kOutboxStorageComponent,
                               {"Stored outbox unreadable (", pub(reason), "); kept aside as ", priv(*aside)});
    } else {
        Logger::shared().error(
            kOutboxStorageComponent,
            {"Stored outbox unreadable (", pub(reason), ") and could not be kept aside: ", priv(m_path)});
    }
}

void FileOutboxStorage::save(const QByteArray &blob)
{
    // What could not be kept aside is not written over: each save tries to keep it first.
    if (m_unkept) {
        if (isGone()) {
            m_unkept = false;
            m_loadedLegacy.reset();
            Logger::shared().info(kOutboxStorageComponent, {"The unreadable stored outbox is gone; writing again"});
        } else if (const std::optional<QString> aside = copyAside()) {
            m_unkept = false;
            Logger::shared().info(kOutboxStorageComponent, {"Stored outbox kept aside as ", priv(*aside)});
        } else {
            Logger::shared().error(
                kOutboxStorageComponent,
                {"Outbox not written: the unreadable one could not be kept aside; ", priv(m_path), " kept as it was"});
            return;
        }
    }
    const QString folder = QFileInfo(m_path).absolutePath();
    // The settings' folder, private like the settings make it.
    if (!QFileInfo(folder).isDir() && QDir().mkpath(folder))
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (const auto failure = FileReplacement::replace(m_path, blob)) {
        Logger::shared().error(kOutboxStorageComponent,
                               {"Outbox not written: could not ", pub(failure->step), " (",
                                pub(systemReason(failure->error)), "); ", priv(m_path), " kept as it was"});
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
    // Copies kept aside hold the same user's queued events.
    const bool copiesRemoved = UnreadableCopies::removeAll(m_path);
    if ((QFile::remove(m_path) || !QFileInfo::exists(m_path)) && copiesRemoved) {
        // What could not be kept aside went with the rest.
        m_unkept = false;
        m_loadedLegacy.reset();
        return true;
    }
    Logger::shared().error(kOutboxStorageComponent, {"Stored outbox not removed: ", priv(m_path)});
    return false;
}

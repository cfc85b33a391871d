#pragma once

#include "Services/SessionOutboxStorage.h"

#include <QString>

class UserDefaults;

// The outbox's blob in a file of its own beside the settings file, replaced whole and
// durably (FileReplacement) on every save: an event that was enqueued survives the
// process being killed right after, and writing the queue neither rewrites nor waits on
// the settings.
//
// Queues saved by earlier versions sit in the settings under kLegacyKey. While the file
// does not exist, load() answers that value; the first save that reaches the file removes
// it from the settings.
//
// One writer per file: the application runs once per user. Main thread only.
class FileOutboxStorage : public SessionOutboxStorage {
public:
    static inline const QString kFileName = QStringLiteral("session-outbox.json");
    static inline const QString kLegacyKey = QStringLiteral("com.wendelbrook.session_outbox");
    // The largest file the application's outbox writes: SessionOutbox::kDefaultCapacity (500)
    // events at StoredOutbox::kLongestEvent, a comma between two, inside {"events":[ and
    // ],"version":1} (25 bytes). Only a regular file of at most this size is read; anything
    // larger is no queue of ours and is kept aside unread.
    static constexpr qsizetype kFileLimit = 3'136'024;

    // The outbox file that belongs to the settings at settingsFilePath.
    static QString pathBeside(const QString &settingsFilePath);

    // `legacy`, when given, must outlive the storage.
    explicit FileOutboxStorage(QString path, UserDefaults *legacy = nullptr);

    const QString &path() const { return m_path; }

    // The file's bytes; without a file, the settings' legacy blob; else nothing. A file
    // that exists but cannot be read, one larger than kFileLimit, or something else at its
    // path (a FIFO, a link to a device: RegularFileRead), gives nothing, with an error line,
    // and is kept aside (UnreadableCopies) so that the next save does not replace it.
    std::optional<QByteArray> load() override;
    // A failed write is logged and leaves the previous file as it was; the next save
    // writes the whole queue again. While what load() kept aside could not be kept, each save
    // tries again and writes nothing until it is kept, or until it is gone: nothing stands at
    // the path any more, or the settings no longer hold the queue that was read.
    void save(const QByteArray &blob) override;
    // Keeps what the last load() read aside as a copy of the file.
    void keepUnreadable() override;

    // Removes the file, its unreadable copies and the legacy blob. False (logged) when a
    // file stays.
    bool erase();

private:
    bool isGone() const;
    std::optional<QString> copyAside();
    void keepAside(const QString &reason);

    QString m_path;
    UserDefaults *m_legacy;
    // The legacy blob the last load() gave; empty when it read the file or nothing.
    std::optional<QByteArray> m_loadedLegacy;
    // What the last load() read could not be kept aside.
    bool m_unkept = false;
};

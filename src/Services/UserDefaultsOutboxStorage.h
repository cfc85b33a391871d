#pragma once

#include "Services/SessionOutboxStorage.h"

#include <QString>

class UserDefaults;

// The outbox's blob as a data value in the user defaults. Every save is written through
// to disk at once (the defaults file is replaced in one rename), so an event that was
// enqueued survives the process being killed right after.
class UserDefaultsOutboxStorage : public SessionOutboxStorage {
public:
    static inline const QString defaultKey = QStringLiteral("com.wendelbrook.session_outbox");

    // The defaults must outlive the storage.
    UserDefaultsOutboxStorage(UserDefaults &defaults, QString key);

    UserDefaults &defaults() const { return m_defaults; }
    const QString &key() const { return m_key; }

    // Nothing when the key is missing or holds a value that is not data.
    std::optional<QByteArray> load() override;
    void save(const QByteArray &blob) override;

private:
    UserDefaults &m_defaults;
    QString m_key;
};

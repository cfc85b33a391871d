#pragma once

#include <QByteArray>

#include <optional>

// Where the session outbox keeps its queue: one blob, replaced whole on every change and
// read once when the outbox is built.
class SessionOutboxStorage {
public:
    virtual ~SessionOutboxStorage() = default;

    // The last saved blob; nothing when none was saved.
    virtual std::optional<QByteArray> load() = 0;
    // Replaces the saved blob. Returns once the bytes are as durable as the storage makes
    // them.
    virtual void save(const QByteArray &blob) = 0;
    // The blob load() gave could not be read, whole or in part: a storage that can keeps
    // it aside before the next save replaces it.
    virtual void keepUnreadable() { }
};

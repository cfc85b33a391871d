#pragma once

#include "Services/SessionOutboxStorage.h"

// An outbox storage that keeps its blob only for the life of the process.
class InMemoryOutboxStorage : public SessionOutboxStorage {
public:
    std::optional<QByteArray> load() override { return data; }
    void save(const QByteArray &blob) override { data = blob; }

    std::optional<QByteArray> data;
};

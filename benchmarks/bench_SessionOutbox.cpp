// One change to a full session outbox (500 events queued) as the main thread pays for it:
// the queue is encoded and its file replaced durably. The floor is one durable replacement
// of the same bytes on the same disk, measured in the same run; "settings_blob" is the
// same queue written the earlier way, as a value inside the settings file.
//
// The files are made in WENDELBROOK_BENCH_DIR when set, else under the current folder, so
// the figures are those of a real disk rather than a memory file system.
//
// Run with --benchmark_enable_random_interleaving=true --benchmark_repetitions=N so the
// cases alternate and share the disk's moods.

#include "Platform/FileReplacement.h"
#include "Settings/UserDefaults.h"
#include "Services/FileOutboxStorage.h"
#include "Services/SessionOutbox.h"
#include "Services/StoredOutbox.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kQueued = SessionOutbox::kDefaultCapacity;

QString benchFolder()
{
    const QByteArray chosen = qgetenv("WENDELBROOK_BENCH_DIR");
    return chosen.isEmpty() ? QDir::currentPath() : QString::fromLocal8Bit(chosen);
}

SessionOutbox::Event start(int number)
{
    return SessionOutbox::Start{QUuid::createUuid(),
                                QDateTime::fromMSecsSinceEpoch(1'700'000'000'000 + qint64(number) * 1000, Qt::UTC),
                                1500, QStringLiteral("Task %1: write the quarterly report").arg(number)};
}

QList<SessionOutbox::Event> fullQueue()
{
    QList<SessionOutbox::Event> events;
    for (int number = 0; number < kQueued; ++number)
        events.append(start(number));
    return events;
}

void BM_AtomicWriteFloor(benchmark::State &state)
{
    QTemporaryDir dir(benchFolder() + QStringLiteral("/bench-outbox-XXXXXX"));
    const QString path = dir.filePath(FileOutboxStorage::kFileName);
    const QByteArray blob = StoredOutbox::encode(fullQueue());
    for (auto _ : state) {
        if (FileReplacement::replace(path, blob))
            state.SkipWithError("write failed");
    }
    state.counters["bytes"] = double(blob.size());
}

// Each append evicts the oldest event, so the queue stays full.
void BM_OutboxAppend(benchmark::State &state)
{
    QTemporaryDir dir(benchFolder() + QStringLiteral("/bench-outbox-XXXXXX"));
    auto storage = std::make_shared<FileOutboxStorage>(dir.filePath(FileOutboxStorage::kFileName));
    storage->save(StoredOutbox::encode(fullQueue()));
    SessionOutbox outbox(
        storage, [] { return nullptr; }, kQueued, SessionOutbox::kDefaultRetryDelay);
    int number = kQueued;
    for (auto _ : state)
        outbox.enqueue(start(number++));
    if (outbox.pending().size() != kQueued)
        state.SkipWithError("queue not full");
}

// The encoding alone: the append's share above the floor.
void BM_EncodeQueue(benchmark::State &state)
{
    const QList<SessionOutbox::Event> events = fullQueue();
    for (auto _ : state)
        benchmark::DoNotOptimize(StoredOutbox::encode(events));
}

void BM_SettingsBlobWrite(benchmark::State &state)
{
    QTemporaryDir dir(benchFolder() + QStringLiteral("/bench-outbox-XXXXXX"));
    UserDefaults settings(dir.filePath(QStringLiteral("settings.json")));
    for (int key = 0; key < 20; ++key)
        settings.set(QStringLiteral("wendelbrook.setting%1").arg(key), key);
    const QByteArray blob = StoredOutbox::encode(fullQueue());
    for (auto _ : state) {
        settings.set(FileOutboxStorage::kLegacyKey, blob + QByteArray::number(qint64(state.iterations())));
        settings.sync();
    }
}

} // namespace

BENCHMARK(BM_AtomicWriteFloor)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OutboxAppend)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncodeQueue)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SettingsBlobWrite)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

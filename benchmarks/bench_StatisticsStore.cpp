// The statistics store on a real file: recording a session, and today's totals over ten
// thousand rows (the number the dropdown reads after every completed pomo; it must stay
// far below one frame, 16 ms).

#include "Settings/UserDefaults.h"
#include "Statistics/StatisticsManager.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kRows = 10'000;

struct Store {
    Store()
        : defaults(dir.path() + "/settings.json")
    {
        StatisticsManager::Options options;
        options.storePath = dir.path() + "/statistics.store";
        options.legacyStorePath = dir.path() + "/default.store";
        manager = std::make_unique<StatisticsManager>(defaults, options);
    }

    void record(const QDateTime &at) { manager->recordSession({QUuid::createUuid(), 1500, at, false, at, at}); }

    QTemporaryDir dir;
    UserDefaults defaults;
    std::unique_ptr<StatisticsManager> manager;
};

// Ten thousand sessions, one transaction each, as they arrive in the application.
void BM_RecordTenThousandSessions(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        Store store;
        const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-400);
        state.ResumeTiming();
        for (int i = 0; i < kRows; ++i)
            store.record(start.addSecs(i * 3600));
    }
    state.SetItemsProcessed(int64_t(kRows) * state.iterations());
}
BENCHMARK(BM_RecordTenThousandSessions)->Unit(benchmark::kMillisecond)->Iterations(3);

// Today's count and focus time with ten thousand rows, most of them from earlier days.
void BM_TodayStatsAtTenThousandRows(benchmark::State &state)
{
    Store store;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < kRows; ++i)
        store.record(now.addSecs(-qint64(i) * 1800));
    for (auto _ : state)
        benchmark::DoNotOptimize(store.manager->todayStats());
}
BENCHMARK(BM_TodayStatsAtTenThousandRows)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Scrubbing the texts that leave in reports: a typical error line, and 1 MiB lines built
// to make a backtracking regular-expression engine go quadratic or worse. Every case
// should scale linearly with its length.

#include "CrashReporting/CrashReportScrubber.h"

#include <benchmark/benchmark.h>

namespace {

QString hostile(int kind, qsizetype size)
{
    static const QStringList pieces{
        QStringLiteral("\\\"x"),   // one opening quote, then only escaped quotes: never closed
        QStringLiteral("a://"),    // schemes with nothing after them
        QStringLiteral("ann@x"),   // at signs with no domain
        QStringLiteral("b."),      // a domain of dots with no top-level domain
        QStringLiteral("Bearer "), // bearer with no value
        QStringLiteral("token= "), // names with no value
        QStringLiteral("a-"),      // a word boundary at every character of one long run
        QStringLiteral("9"),       // one long number
    };
    const QString &piece = pieces.at(kind);
    QString text = kind == 0 ? QStringLiteral("\"") : QString();
    text += piece.repeated(size / piece.size());
    return text;
}

void BM_ScrubTypicalErrorLine(benchmark::State &state)
{
    const QString line = QStringLiteral(
        "Send failed for \"Write the report\" at https://api.wendelbrook.com/v1/pomos/1234567?token=[masked]: "
        "HttpTransportError code 7 (ann@example.com, /home/ann/.local/share/wendelbrook)");
    for (auto _ : state)
        benchmark::DoNotOptimize(CrashReportScrubber::scrub(line));
}
BENCHMARK(BM_ScrubTypicalErrorLine);

void BM_ScrubHostileLine(benchmark::State &state)
{
    const QString line = hostile(int(state.range(0)), state.range(1));
    for (auto _ : state)
        benchmark::DoNotOptimize(CrashReportScrubber::scrub(line));
    state.SetBytesProcessed(state.iterations() * line.size() * qsizetype(sizeof(QChar)));
    state.SetComplexityN(state.range(1));
}
BENCHMARK(BM_ScrubHostileLine)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 7, 1), {64 * 1024, 256 * 1024, 1024 * 1024}})
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// When a link's peer counts as silent: from its last packet (or the link's start), reported
// the moment the silence reaches the limit rather than at the next of a row of checks, and
// restored by the next packet. Times are in microseconds from an arbitrary start.

#include "Video/WebRTC/SilenceWatch.h"

#include <QTest>

#include <optional>
#include <vector>

using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

struct Step {
    microseconds at;
    std::optional<microseconds> lastHeard;
    SilenceWatch::Look expected;
};
using Script = std::vector<Step>;

constexpr auto kLimit = 3000ms;
const SilenceWatch::Clock::time_point kEpoch = SilenceWatch::Clock::now();

SilenceWatch::Clock::time_point at(microseconds offset)
{
    return kEpoch + offset;
}

QString describe(const SilenceWatch::Look &look)
{
    return QStringLiteral("%1, next in %2 ms")
        .arg(look.change ? (*look.change ? QStringLiteral("interrupted") : QStringLiteral("restored"))
                         : QStringLiteral("no change"))
        .arg(look.next.count());
}

} // namespace

Q_DECLARE_METATYPE(Script)

class tst_SilenceWatch : public QObject {
    Q_OBJECT

private slots:
    void looks_data()
    {
        QTest::addColumn<microseconds>("start");
        QTest::addColumn<Script>("script");
        const auto none = std::nullopt;

        QTest::newRow("interrupted when the silence since the last packet reaches the limit")
            << 0us << Script{{0ms, none, {none, 3000ms}},       {3000ms, 1200ms, {none, 1200ms}},
                             {4200ms, 1200ms, {true, 750ms}},   {4950ms, 1200ms, {none, 750ms}},
                             {5700ms, 5000ms, {false, 2300ms}}, {8000ms, 5000ms, {true, 750ms}}};
        QTest::newRow("packets keep a link quiet, each look waiting out the rest")
            << 0us
            << Script{{0ms, none, {none, 3000ms}}, {3000ms, 2990ms, {none, 2990ms}}, {5990ms, 5900ms, {none, 2910ms}}};
        QTest::newRow("before any packet, silence counts from the start")
            << microseconds(1000ms) << Script{{1000ms, none, {none, 3000ms}}, {4000ms, none, {true, 750ms}}};
        QTest::newRow("a look that comes late reports at once")
            << 0us << Script{{0ms, none, {none, 3000ms}}, {3500ms, 100ms, {true, 750ms}}};
        QTest::newRow("a packet from before the start counts as the start")
            << microseconds(2000ms) << Script{{2000ms, 500ms, {none, 3000ms}}, {4000ms, 500ms, {none, 1000ms}}};
        QTest::newRow("what is left under a millisecond still waits one")
            << 0us
            << Script{{0ms, none, {none, 3000ms}}, {2999600us, none, {none, 1ms}}, {3000ms, none, {true, 750ms}}};
    }

    void looks()
    {
        QFETCH(microseconds, start);
        QFETCH(Script, script);
        SilenceWatch watch(kLimit, at(start));
        bool silent = false;
        for (const Step &step : script) {
            std::optional<SilenceWatch::Clock::time_point> lastHeard;
            if (step.lastHeard)
                lastHeard = at(*step.lastHeard);
            const SilenceWatch::Look look = watch.look(at(step.at), lastHeard);
            QVERIFY2(look == step.expected,
                     qPrintable(QStringLiteral("at %1 ms: %2, expected %3")
                                    .arg(double(step.at.count()) / 1000)
                                    .arg(describe(look), describe(step.expected))));
            if (look.change)
                silent = *look.change;
            QCOMPARE(watch.isSilent(), silent);
        }
    }
};

QTEST_GUILESS_MAIN(tst_SilenceWatch)
#include "tst_SilenceWatch.moc"

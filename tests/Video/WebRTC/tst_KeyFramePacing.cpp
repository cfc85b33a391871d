// When the requests of the links for a key frame reach the one encoder: at once after a quiet
// spell, at most one an interval in a flood, the rest kept for the first frame after the
// interval, and all of them answered by a key frame the encoder makes anyway. Times are in
// milliseconds from an arbitrary start.

#include "Video/WebRTC/KeyFramePacing.h"

#include <QTest>

#include <vector>

using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

enum class What { Request, Frame, KeyFrame };

struct Step {
    milliseconds at;
    What what;
    bool asks; // whether the encoder is asked for a key frame at this step
};
using Script = std::vector<Step>;

constexpr auto kInterval = 1000ms;

} // namespace

Q_DECLARE_METATYPE(Script)

class KeyFramePacingTest : public QObject {
    Q_OBJECT

private slots:
    void steps_data()
    {
        QTest::addColumn<Script>("script");
        using enum What;

        QTest::newRow("the first request, and one after a quiet interval, go at once")
            << Script{{0ms, Request, true}, {66ms, KeyFrame, false}, {1066ms, Request, true}};
        QTest::newRow("a flood: one an interval, the rest kept for the first frame after it") << Script{
            {0ms, Request, true},      {10ms, Request, false}, {66ms, KeyFrame, false}, {500ms, Request, false},
            {990ms, Request, false},   {1000ms, Frame, false}, {1066ms, Frame, true},   {1133ms, KeyFrame, false},
            {1140ms, Request, false},  {1200ms, Frame, false}, {2132ms, Frame, false},  {2133ms, Frame, true},
            {2200ms, KeyFrame, false}, {3300ms, Frame, false}, {3301ms, Request, true}};
        QTest::newRow("a key frame the encoder makes anyway answers the waiting requests")
            << Script{{0ms, Request, true},     {66ms, KeyFrame, false}, {500ms, Request, false},
                      {700ms, KeyFrame, false}, {1600ms, Frame, false},  {1700ms, Request, true}};
        QTest::newRow("a request the encoder never answered does not hold back the next one")
            << Script{{0ms, Request, true}, {66ms, Frame, false}, {1000ms, Request, true}};
    }
    void steps()
    {
        QFETCH(Script, script);
        KeyFramePacing pacing(kInterval);
        const KeyFramePacing::Clock::time_point start = KeyFramePacing::Clock::now();
        for (const Step &step : script) {
            const auto now = start + step.at;
            const bool asks =
                step.what == What::Request ? pacing.request(now) : pacing.encoded(now, step.what == What::KeyFrame);
            QVERIFY2(asks == step.asks, qPrintable(QStringLiteral("at %1 ms").arg(step.at.count())));
        }
    }
};

QTEST_MAIN(KeyFramePacingTest)
#include "tst_KeyFramePacing.moc"

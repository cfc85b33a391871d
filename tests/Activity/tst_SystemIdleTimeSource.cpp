// One idle reading from the first of several sources that can tell.

#include "Activity/SystemIdleTimeSource.h"
#include "support/AwaitBlocking.h"
#include "support/FakeIdleTimeSource.h"
#include "support/VirtualClock.h"

#include <QTest>

using namespace std::chrono_literals;

// The fakes share one virtual clock and count their readings, so a test can tell both which source
// answered and which ones were asked at all.
class SystemIdleTimeSourceTest : public QObject {
    Q_OBJECT

private slots:
    void firstSourceThatAnswersWins()
    {
        VirtualClock clock;
        auto silent = std::make_shared<FakeIdleTimeSource>(clock.nowFunction(), "silent");
        auto first = std::make_shared<FakeIdleTimeSource>(clock.nowFunction(), "first");
        auto second = std::make_shared<FakeIdleTimeSource>(clock.nowFunction(), "second");
        silent->answers = false;
        clock.advance(10s);
        // Input at 10 s resets only this source: it would answer 0 s where "first" answers 10 s,
        // so the value tells who answered.
        second->input();
        SystemIdleTimeSource source({silent, first, second});

        QCOMPARE(awaitBlocking(source.idleTime()), std::optional<std::chrono::milliseconds>(10s));
        QCOMPARE(silent->readings, 1);
        // The search stops at the first answer, so sources behind it are not read.
        QCOMPARE(second->readings, 0);

        // Asked again at every reading: a source that stops answering is passed over.
        first->answers = false;
        QCOMPARE(awaitBlocking(source.idleTime()), std::optional<std::chrono::milliseconds>(0s));
        // The second reading began at the front again, and 0 s is the answer of "second".
        QCOMPARE(silent->readings, 2);
    }

    void noSourceAnswers()
    {
        VirtualClock clock;
        auto silent = std::make_shared<FakeIdleTimeSource>(clock.nowFunction());
        silent->answers = false;
        SystemIdleTimeSource source({silent});
        // No answer is an empty optional, which differs from 0 s, the answer right after input.
        QCOMPARE(awaitBlocking(source.idleTime()), std::optional<std::chrono::milliseconds>());
    }
};

QTEST_GUILESS_MAIN(SystemIdleTimeSourceTest)
#include "tst_SystemIdleTimeSource.moc"

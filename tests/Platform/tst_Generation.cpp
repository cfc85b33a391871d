/*
 * Checks a counter whose stamps tell whether they are still the latest: each advance outdates the
 * stamps taken before it, and destroying the counter outdates the rest.
 */
#include "Platform/Generation.h"

#include <QTest>

#include <memory>

class TestGeneration : public QObject {
    Q_OBJECT

private slots:
    void advanceMakesEarlierStampsStale()
    {
        Generation generation;
        const auto first = generation.advance();
        // Taking the current stamp does not advance the counter, so both stamps stand for
        // generation 1 and turn stale together.
        const auto peek = generation.current();
        QVERIFY(first.isCurrent());
        QVERIFY(peek.isCurrent());
        QCOMPARE(first.value(), std::uint64_t(1));

        const auto second = generation.advance();
        QVERIFY(!first.isCurrent());
        QVERIFY(!peek.isCurrent());
        QVERIFY(second.isCurrent());
        QCOMPARE(generation.value(), std::uint64_t(2));
    }

    void stampOfADestroyedOwnerIsStale()
    {
        auto owner = std::make_unique<Generation>();
        const auto stamp = owner->advance();
        owner.reset();
        // A stamp may outlive its counter and still be asked.
        QVERIFY(!stamp.isCurrent());
        QVERIFY(!Generation::Stamp().isCurrent());
    }
};

QTEST_GUILESS_MAIN(TestGeneration)
#include "tst_Generation.moc"

/*
 * Exercises a list of recent objectives kept in user defaults: adding, loading, saving, erasing
 * and clearing, plus turning seconds into minute text. The list tests build their object through
 * make(), which joins it to the current defaults and to a clock held by the test object, then
 * compare the list in memory with what lies under the storage key. Qt Test calls init() before
 * each test function and data row, and the list tests depend on the new defaults and the reset
 * clock it supplies. A function with a _data partner runs once for each row defined there.
 */
#include "Preferences/RecentObjectives.h"
#include "Settings/UserDefaults.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <memory>

namespace {

const QString kKey = QString::fromLatin1(RecentObjectives::kStorageKey);
const QString kErase = QString::fromLatin1(RecentObjectives::kErasePendingKey);
// A whole second, so a stored timestamp can be compared exactly as a double.
const QDateTime kStart = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);

// An invalid duration or completed leaves its key out of the map, which is how a test gets a row
// with missing fields. Values go in with the type they are given, so a row can also hold a wrong
// type on purpose.
QVariantMap row(const QVariant &objective, const QVariant &timestamp, const QVariant &duration = {},
                const QVariant &completed = {})
{
    QVariantMap map{{QStringLiteral("objective"), objective}, {QStringLiteral("timestamp"), timestamp}};
    if (duration.isValid())
        map.insert(QStringLiteral("duration"), duration);
    if (completed.isValid())
        map.insert(QStringLiteral("completed"), completed);
    return map;
}

QStringList objectives(const QList<RecentObjectives::Entry> &entries)
{
    QStringList texts;
    for (const auto &entry : entries)
        texts.append(entry.objective);
    return texts;
}

// Reads the stored array directly instead of loading it through a second list, so lenient loading
// cannot hide what was written.
QStringList storedObjectives(const UserDefaults &defaults)
{
    QStringList texts;
    for (const QVariant &stored : defaults.arrayValue(kKey))
        texts.append(stored.toMap().value(QStringLiteral("objective")).toString());
    return texts;
}

} // namespace

class TestRecentObjectives : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // The lists from make() work on this object, so it has to outlive them. init() replaces it
    // only after the local lists of the previous test are gone.
    std::unique_ptr<UserDefaults> m_defaults;
    QDateTime m_now;

    // The clock steps 60 seconds before it answers, so the first reading is kStart plus 60 and no
    // two readings are equal. Lists made in the same test share it through m_now.
    std::unique_ptr<RecentObjectives> make()
    {
        return std::make_unique<RecentObjectives>(*m_defaults, [this] {
            m_now = m_now.addSecs(60);
            return m_now;
        });
    }

private slots:
    void init()
    {
        // The static counter survives between calls, giving defaults-1.json, defaults-2.json and
        // so on inside the one temporary directory, so no test starts from another's file.
        static int file = 0;
        m_defaults = std::make_unique<UserDefaults>(m_dir.filePath(QStringLiteral("defaults-%1.json").arg(++file)));
        m_now = kStart;
    }

    void keepsTheNewestThreeTrimmedAndStoresThem()
    {
        auto recent = make();
        QSignalSpy changes(recent.get(), &RecentObjectives::listChanged);
        recent->add(QStringLiteral("  Write the report \n"), 1500, true);
        QCOMPARE(changes.count(), 1);
        // Comparing the whole value also catches a missing or extra field. The timestamp is the
        // first clock reading, 1700000060.
        QCOMPARE(m_defaults->arrayValue(kKey),
                 (QVariantList{QVariantMap{{QStringLiteral("objective"), QStringLiteral("Write the report")},
                                           {QStringLiteral("timestamp"), double(kStart.toSecsSinceEpoch() + 60)},
                                           {QStringLiteral("duration"), 1500.0},
                                           {QStringLiteral("completed"), true}}}));

        // With the report already listed, D is the fourth entry and pushes the report out.
        for (const char *text : {"B", "C", "D"})
            recent->add(QString::fromLatin1(text), 600, false);
        QCOMPARE(objectives(recent->list()), (QStringList{"D", "C", "B"}));
        QCOMPARE(storedObjectives(*m_defaults), (QStringList{"D", "C", "B"}));
    }

    void blankObjectivesChangeNothing_data()
    {
        QTest::addColumn<QString>("objective");
        QTest::newRow("empty") << QString();
        QTest::newRow("spaces") << QStringLiteral("   ");
        QTest::newRow("line breaks and tabs") << QStringLiteral("\n\t \r\n");
    }

    void blankObjectivesChangeNothing()
    {
        QFETCH(QString, objective);
        auto recent = make();
        QSignalSpy changes(recent.get(), &RecentObjectives::listChanged);
        recent->add(objective, 1500, false);
        QVERIFY(recent->list().isEmpty());
        QVERIFY(!m_defaults->contains(kKey));
        QCOMPARE(changes.count(), 0);
    }

    void repeatsMoveToTheTopOnlyWhenExactlyEqual()
    {
        auto recent = make();
        for (const char *text : {"A", "B", "C"})
            recent->add(QString::fromLatin1(text), 1500, false);
        // A copy, because the next add changes the list. The order is C, B, A here, so index 1 is
        // B.
        const RecentObjectives::Entry oldB = recent->list().at(1);
        recent->add(QStringLiteral("B"), 300, true);
        QCOMPARE(objectives(recent->list()), (QStringList{"B", "C", "A"}));
        const RecentObjectives::Entry newB = recent->list().first();
        // A repeat becomes a new entry with its own id, time, duration and state; the old one is
        // not merely moved.
        QVERIFY(newB.id != oldB.id);
        QVERIFY(newB.timestamp > oldB.timestamp);
        QCOMPARE(newB.duration, 300.0);
        QVERIFY(newB.completed);

        // Case and accents count.
        recent->add(QStringLiteral("b"), 1500, false);
        // B followed by a combining acute accent matches neither "b" nor "B", so nothing is
        // replaced, and C and A have dropped off the end.
        recent->add(QStringLiteral("B\u0301"), 1500, false);
        QCOMPARE(objectives(recent->list()), (QStringList{QStringLiteral("B\u0301"), "b", "B"}));
    }

    // The three expected columns run in parallel: position i in each describes the same surviving
    // entry.
    void loadsWhatIsStoredLeniently_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QStringList>("objectives");
        QTest::addColumn<QList<double>>("durations");
        QTest::addColumn<QList<bool>>("completed");
        const double t = 1'700'000'000.5;
        QTest::newRow("nothing stored") << QVariant() << QStringList{} << QList<double>{} << QList<bool>{};
        QTest::newRow("a map instead of a list")
            << QVariant(row(QStringLiteral("A"), t)) << QStringList{} << QList<double>{} << QList<bool>{};
        QTest::newRow("a text instead of a list")
            << QVariant(QStringLiteral("A")) << QStringList{} << QList<double>{} << QList<bool>{};
        QTest::newRow("one element not a map spoils all")
            << QVariant(QVariantList{row(QStringLiteral("A"), t), QStringLiteral("B")}) << QStringList{}
            << QList<double>{} << QList<bool>{};
        // Loading does not trim, merge repeats or cut to three. A missing duration becomes 1500, a
        // missing completed becomes false, and an integer timestamp is accepted.
        QTest::newRow("five rows, duplicates and untrimmed text kept")
            << QVariant(QVariantList{row(QStringLiteral(" A "), t, 60.0, true), row(QStringLiteral("B"), t),
                                     row(QStringLiteral("A"), t), row(QStringLiteral("C"), qint64(1)),
                                     row(QStringLiteral("B"), t)})
            << QStringList{" A ", "B", "A", "C", "B"} << QList<double>{60, 1500, 1500, 1500, 1500}
            << QList<bool>{true, false, false, false, false};
        // In turn: a number as objective, a text timestamp, a boolean timestamp, no timestamp, and
        // a number far beyond a 64-bit count of seconds. Only E survives.
        QTest::newRow("rows without a text objective or numeric timestamp are skipped")
            << QVariant(QVariantList{row(qint64(7), t), row(QStringLiteral("A"), QStringLiteral("yesterday")),
                                     row(QStringLiteral("B"), true), QVariantMap{{"objective", "C"}},
                                     row(QStringLiteral("D"), 1e300), row(QStringLiteral("E"), t)})
            << QStringList{"E"} << QList<double>{1500} << QList<bool>{false};
        // The text "600" is not converted, and the integer 1 does not count as true. The integer
        // 900 is a valid duration.
        QTest::newRow("wrong duration and completed take their defaults")
            << QVariant(QVariantList{row(QStringLiteral("A"), t, QStringLiteral("600"), qint64(1)),
                                     row(QStringLiteral("B"), t, qint64(900), false)})
            << QStringList{"A", "B"} << QList<double>{1500, 900} << QList<bool>{false, false};
    }

    void loadsWhatIsStoredLeniently()
    {
        QFETCH(QVariant, stored);
        QFETCH(QStringList, objectives);
        QFETCH(QList<double>, durations);
        QFETCH(QList<bool>, completed);
        // An invalid variant stands for a key that was never set, so set() must not be called for
        // it.
        if (stored.isValid())
            m_defaults->set(kKey, stored);
        auto recent = make();
        recent->load();
        // The fetched variable hides the helper of the same name, hence the leading colons. A
        // mismatch ends the test here, so the loop below can index the expected lists without
        // running past them.
        QCOMPARE(::objectives(recent->list()), objectives);
        for (qsizetype i = 0; i < recent->list().size(); ++i) {
            QCOMPARE(recent->list().at(i).duration, durations.at(i));
            QCOMPARE(recent->list().at(i).completed, completed.at(i));
        }
        // Loading writes nothing back.
        QCOMPARE(m_defaults->object(kKey), stored);
    }

    // Both lists share one defaults object, so this checks the stored form. Ids are not part of
    // it: a reloaded entry gets a new one.
    void aRoundTripKeepsEveryStoredField()
    {
        auto recent = make();
        recent->add(QStringLiteral("A"), 1499.5, true);
        recent->add(QStringLiteral("B"), 25, false);
        auto reloaded = make();
        reloaded->load();
        QCOMPARE(reloaded->list().size(), 2);
        for (int i = 0; i < 2; ++i) {
            const auto &before = recent->list().at(i);
            const auto &after = reloaded->list().at(i);
            QCOMPARE(after.objective, before.objective);
            QCOMPARE(after.timestamp, before.timestamp);
            QCOMPARE(after.duration, before.duration);
            QCOMPARE(after.completed, before.completed);
            QVERIFY(after.id != before.id);
        }
    }

    void theNextAddCutsALongStoredListToThree()
    {
        QVariantList rows;
        for (const char *text : {"A", "B", "C", "D", "E"})
            rows.append(row(QString::fromLatin1(text), 1.0));
        m_defaults->set(kKey, rows);
        auto recent = make();
        recent->load();
        QCOMPARE(recent->list().size(), 5);
        // The stored C is replaced by a new one in front, giving C, A, B, D, E, and the cut then
        // drops D and E.
        recent->add(QStringLiteral("C"), 1500, false);
        QCOMPARE(objectives(recent->list()), (QStringList{"C", "A", "B"}));
        QCOMPARE(storedObjectives(*m_defaults), (QStringList{"C", "A", "B"}));
    }

    // While the erase flag is set, add, load and save each leave the storage key absent. The key
    // is put back before load and save so that there is something to remove.
    void aPendingEraseKeepsNothingUntilItIsCleared()
    {
        auto recent = make();
        recent->add(QStringLiteral("A"), 1500, false);
        m_defaults->set(kErase, true);

        // The list loses A, added before the flag was set, as well as refusing B.
        recent->add(QStringLiteral("B"), 1500, false);
        QVERIFY(recent->list().isEmpty());
        QVERIFY(!m_defaults->contains(kKey));

        m_defaults->set(kKey, QVariantList{row(QStringLiteral("C"), 1.0)});
        recent->load();
        QVERIFY(recent->list().isEmpty());
        QVERIFY(!m_defaults->contains(kKey));

        m_defaults->set(kKey, QVariantList{row(QStringLiteral("C"), 1.0)});
        recent->save();
        QVERIFY(!m_defaults->contains(kKey));

        // clear() is not held back.
        m_defaults->set(kKey, QVariantList{});
        recent->clear();
        QVERIFY(!m_defaults->contains(kKey));

        m_defaults->remove(kErase);
        // The same object records again once the flag is gone, and neither A, B nor C returns.
        recent->add(QStringLiteral("D"), 1500, false);
        QCOMPARE(storedObjectives(*m_defaults), QStringList{"D"});
    }

    void clearingAnEmptyListStillRemovesTheKey()
    {
        auto recent = make();
        // Saving first creates the key; otherwise clear() would have nothing to remove and the
        // last check would prove nothing.
        recent->save();
        QCOMPARE(m_defaults->object(kKey), QVariant(QVariantList{})); // an empty list is written
        recent->clear();
        QVERIFY(!m_defaults->contains(kKey));
    }

    void formatDuration_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("25 minutes") << 1500.0 << "25m";
        // 90 / 60 is 1.5, and the fraction is dropped, not rounded.
        QTest::newRow("90 seconds") << 90.0 << "1m";
        QTest::newRow("59 seconds") << 59.0 << "0m";
        QTest::newRow("just under a minute") << 59.999 << "0m";
        QTest::newRow("zero") << 0.0 << "0m";
        // -119 / 60 is about -1.98, which gives -1; rounding down would give -2.
        QTest::newRow("negative cut towards zero") << -119.0 << "-1m";
        // 100000000000 minutes no longer fits in 32 bits.
        QTest::newRow("large") << 6e12 << "100000000000m";
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << "0m";
        QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << "0m";
        // Even after division by 60 this is about 1.7e19, above the signed 64-bit limit of about
        // 9.2e18, so the result falls back to zero as it does for NaN and infinity.
        QTest::newRow("beyond 64 bits") << 1e21 << "0m";
        QTest::newRow("below 64 bits") << -1e21 << "0m";
    }

    void formatDuration()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(RecentObjectives::formatDuration(seconds), text);
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestRecentObjectives)
#include "tst_RecentObjectives.moc"

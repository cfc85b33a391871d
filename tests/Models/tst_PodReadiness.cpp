/*
 * Checks the reading of a raw readiness word and the comparison of the two member types that carry
 * one. fromRaw yields an empty optional for a word it does not know, and rawValue has to give back
 * the word that was read. In a member a missing readiness is a state of its own, equal to neither
 * Ready nor SitOut.
 */
#include "Models/PodMember.h"
#include "Models/PodMemberStatus.h"
#include "Models/PodReadiness.h"

#include <QtTest/QTest>

Q_DECLARE_METATYPE(std::optional<PodReadiness>)

class TestPodReadiness : public QObject {
    Q_OBJECT

private slots:
    void fromRaw_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<std::optional<PodReadiness>>("expected");

        QTest::newRow("ready") << "ready" << std::optional<PodReadiness>(PodReadiness::Ready);
        QTest::newRow("sit_out") << "sit_out" << std::optional<PodReadiness>(PodReadiness::SitOut);
        // From here on the words are near misses: case, blanks and underscores are taken
        // literally, with no trimming or folding.
        QTest::newRow("capitalised") << "Ready" << std::optional<PodReadiness>();
        QTest::newRow("upper case") << "SIT_OUT" << std::optional<PodReadiness>();
        QTest::newRow("blank for underscore") << "sit out" << std::optional<PodReadiness>();
        QTest::newRow("camel case") << "sitOut" << std::optional<PodReadiness>();
        QTest::newRow("padded") << " ready" << std::optional<PodReadiness>();
        QTest::newRow("empty") << "" << std::optional<PodReadiness>();
    }

    void fromRaw()
    {
        QFETCH(QString, raw);
        QFETCH(std::optional<PodReadiness>, expected);
        const std::optional<PodReadiness> read = PodReadiness::fromRaw(raw);
        // A mismatch ends the test here, so read is dereferenced below only when it holds a value.
        QCOMPARE(read.has_value(), expected.has_value());
        if (expected) {
            QCOMPARE(PodReadiness::Value(*read), PodReadiness::Value(*expected));
            QCOMPARE(read->rawValue(), raw);
        }
    }

    void membersCompareBothFields()
    {
        QVERIFY((PodMember{"1", PodReadiness::Ready}) == (PodMember{"1", PodReadiness::Ready}));
        QVERIFY((PodMember{"1", PodReadiness::Ready}) != (PodMember{"1", PodReadiness::SitOut}));
        QVERIFY((PodMember{"1", PodReadiness::Ready}) != (PodMember{"1", std::nullopt}));
        QVERIFY((PodMember{"1", std::nullopt}) != (PodMember{"2", std::nullopt}));
        QVERIFY((PodMemberStatus{"Ada", std::nullopt}) == (PodMemberStatus{"Ada", std::nullopt}));
        QVERIFY((PodMemberStatus{"Ada", PodReadiness::SitOut}) != (PodMemberStatus{"Ada", std::nullopt}));
        // The hash is that of the raw word, so changing the word for a value changes its hash as
        // well.
        QCOMPARE(qHash(PodReadiness(PodReadiness::Ready)), qHash(QStringLiteral("ready")));
    }
};

QTEST_GUILESS_MAIN(TestPodReadiness)
#include "tst_PodReadiness.moc"

// The map of a picture made from its users in reading order, the same whichever
// instructions fill it.

#include "Networking/Presence/PresenceEntryMapBuilder.h"

#include <QtTest/QTest>

#include <vector>

namespace {

using Builder = PresenceEntryMapBuilder;

// Only the ref is free, since the name follows from the id, so a mismatch shows which occurrence
// of a repeated user was kept.
QList<PresenceEntry> records(const QString &id, const QString &ref)
{
    PresenceEntry entry;
    entry.ref = ref;
    entry.user.id = id;
    entry.user.name = QStringLiteral("Name of ") + id;
    return {entry};
}

Builder::User in(const QString &id, const QString &ref)
{
    return {id, records(id, ref)};
}

// nullopt marks an entry that could not be used; listed after usable records, it takes the user
// out of the map.
Builder::User out(const QString &id)
{
    return {id, std::nullopt};
}

} // namespace

// QFETCH needs the column's type known to Qt's meta-type system, and the macro has to stay outside
// the unnamed namespace.
Q_DECLARE_METATYPE(std::vector<Builder::User>)

class TestPresenceEntryMapBuilder : public QObject {
    Q_OBJECT

private slots:
    void readingOrderDecides_data()
    {
        QTest::addColumn<std::vector<Builder::User>>("users");
        QTest::addColumn<PresenceEntryMap>("expected");

        QTest::newRow("nobody") << std::vector<Builder::User>{} << PresenceEntryMap{};
        QTest::newRow("each once") << std::vector<Builder::User>{in("1", "a"), in("2", "b")}
                                   << PresenceEntryMap{{"1", records("1", "a")}, {"2", records("2", "b")}};
        QTest::newRow("a repeated id takes the later records")
            << std::vector<Builder::User>{in("1", "a"), in("2", "b"), in("1", "c")}
            << PresenceEntryMap{{"1", records("1", "c")}, {"2", records("2", "b")}};
        // "1" goes in and is taken out again, so only "2" is left; skipping the unusable entry
        // would leave the stale "a" behind.
        QTest::newRow("a later unusable entry removes the user")
            << std::vector<Builder::User>{in("1", "a"), in("2", "b"), out("1")}
            << PresenceEntryMap{{"2", records("2", "b")}};
        QTest::newRow("records after an unusable entry count")
            << std::vector<Builder::User>{out("1"), in("1", "a")} << PresenceEntryMap{{"1", records("1", "a")}};
        QTest::newRow("only unusable entries") << std::vector<Builder::User>{out("1"), out("2")} << PresenceEntryMap{};
    }

    void readingOrderDecides()
    {
        QFETCH(std::vector<Builder::User>, users);
        QFETCH(PresenceEntryMap, expected);
        QCOMPARE(Builder::build(users), expected);
        QCOMPARE(Builder::build(users, Builder::Instructions::Baseline), expected);
    }

    // A lobby's worth, with ids of every length the string hash treats apart: both ways
    // of filling agree.
    void bothWaysOfFillingAgreeOnALobby()
    {
        std::vector<Builder::User> users;
        // Each id is i % 40 letters followed by i itself: from one character ("0") up to 43 (39
        // letters and "1039"). The number keeps the ids distinct.
        for (int i = 0; i < 5000; ++i) {
            const QString id = QString(i % 40, QLatin1Char('u')) + QString::number(i);
            users.push_back(i % 97 == 3 ? out(id) : in(id, QString::number(i)));
            if (i % 50 == 0)
                users.push_back(in(id, QStringLiteral("again")));
        }
        const PresenceEntryMap fastest = Builder::build(users);
        QCOMPARE(fastest, Builder::build(users, Builder::Instructions::Baseline));
        // 52 left out, two of them (100 and 4950) back with records again.
        QCOMPARE(fastest.size(), 4950);
        // User 100 has 100 % 40 = 20 letters and was unusable at first (100 % 97 = 3), so its
        // records can only come from the second listing.
        QCOMPARE(fastest.value(QString(20, QLatin1Char('u')) + QStringLiteral("100")).first().ref, u"again");
        // Without AVX2 the comparison above sets the baseline against itself and still passes; the
        // log line tells such a run apart.
        if (!Builder::usesNewerEncoding())
            qInfo("this processor has no AVX2: both ways are the baseline one");
    }
};

QTEST_APPLESS_MAIN(TestPresenceEntryMapBuilder)
#include "tst_PresenceEntryMapBuilder.moc"

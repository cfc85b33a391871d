// The JSON form of a change record: its exact shape, a round trip for every kind, and
// the inputs a decoder must refuse.

#include "Statistics/SyncableChange.h"

#include <QJsonDocument>
#include <QTest>
#include <QTimeZone>

namespace {

// Written in lower case, whereas the encoder test expects upper case, so the expected JSON also
// pins the letter case of the id.
const QUuid kId = QUuid::fromString(QStringLiteral("6f1c2a4e-0b7d-4c39-9a51-2e8f0d3b7c15"));
// On this date Berlin is one hour ahead of UTC, so 14:30:00.125 has to appear as 13:30:00.125Z.
// The 125 ms reveal an encoder that drops fractions of a second.
const QDateTime kCompleted(QDate(2026, 3, 10), QTime(14, 30, 0, 125), QTimeZone(QByteArrayLiteral("Europe/Berlin")));

// The half second in the duration would be lost if it passed through an integer. The creation time
// lies 1500 s before completion, 13:05:00.125 in UTC, so mixing up those two dates shows.
SyncableSession session(bool interrupted = false)
{
    return {kId, 1500.5, kCompleted, interrupted, kCompleted.addSecs(-1500), kCompleted};
}

// The three durations differ from one another, as do the two flags, so a swapped pair of fields
// cannot go unnoticed.
SyncedPreferences preferences()
{
    return {1500, 300, 900, 4, true, false, kCompleted};
}

// Malformed text gives an empty object rather than an error, so a typo in an expected literal
// shows up as a failed comparison.
QJsonObject parse(const char *json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

class SyncableChangeTest : public QObject {
    Q_OBJECT

private slots:
    // Compares objects rather than text: key order and white space don't matter, but names,
    // nesting and value types do.
    void encodesKeyedByCaseAndFieldNames()
    {
        QCOMPARE(SyncableChange::sessionCompleted(session()).toJson(), parse(R"({"sessionCompleted": {"_0": {
                     "id": "6F1C2A4E-0B7D-4C39-9A51-2E8F0D3B7C15", "duration": 1500.5,
                     "completedAt": "2026-03-10T13:30:00.125Z", "interrupted": false,
                     "createdAt": "2026-03-10T13:05:00.125Z", "updatedAt": "2026-03-10T13:30:00.125Z"}}})"));
        QCOMPARE(SyncableChange::preferencesUpdated(preferences()).toJson(), parse(R"({"preferencesUpdated": {"_0": {
                     "pomoDuration": 1500, "shortBreakDuration": 300, "longBreakDuration": 900,
                     "pomosBeforeLongBreak": 4, "autoStartBreaks": true, "autoStartNextPomo": false,
                     "updatedAt": "2026-03-10T13:30:00.125Z"}}})"));
    }

    void roundTripsEveryKind_data()
    {
        QTest::addColumn<int>("which");
        QTest::newRow("completed") << 0;
        QTest::newRow("interrupted") << 1;
        QTest::newRow("preferences") << 2;
    }

    void roundTripsEveryKind()
    {
        QFETCH(int, which);
        const SyncableChange change = which == 0 ? SyncableChange::sessionCompleted(session())
            : which == 1                         ? SyncableChange::sessionInterrupted(session(true))
                                                 : SyncableChange::preferencesUpdated(preferences());
        // Goes through real bytes, so the values must survive being written as text and parsed
        // again, not just being held in a QJsonObject.
        const QByteArray bytes = QJsonDocument(change.toJson()).toJson(QJsonDocument::Compact);
        const std::optional<SyncableChange> decoded = SyncableChange::fromJson(QJsonDocument::fromJson(bytes).object());
        // QVERIFY leaves the function on failure, so the dereferences below run only when there is
        // a value.
        QVERIFY(decoded);
        QCOMPARE(decoded->kind(), change.kind());
        QVERIFY(*decoded == change);
        QCOMPARE(decoded->session().has_value(), which != 2);
    }

    void refusesWhatItCannotRead_data()
    {
        QTest::addColumn<QByteArray>("json");
        // Leaves out pomosBeforeLongBreak on purpose: a row adds its own value for it, or none to
        // get the missing field.
        const QByteArray prefs = R"("pomoDuration": 1500, "shortBreakDuration": 300, "longBreakDuration": 900,
                                     "autoStartBreaks": true, "autoStartNextPomo": false,
                                     "updatedAt": "2026-03-10T13:30:00.125Z")";
        const QByteArray sessionFields = R"("duration": 1500, "completedAt": "2026-03-10T13:30:00Z",
                                            "interrupted": false, "createdAt": "2026-03-10T13:05:00Z",
                                            "updatedAt": "2026-03-10T13:30:00Z")";
        // The argument is raw JSON: 4.5 arrives as a number, while "4" with its quotes arrives as
        // a string.
        auto preferencesWith = [&](const QByteArray &count) {
            return R"({"preferencesUpdated": {"_0": {)" + prefs + R"(, "pomosBeforeLongBreak": )" + count + "}}}";
        };
        auto sessionWithId = [&](const QByteArray &id) {
            return R"({"sessionCompleted": {"_0": {"id": )" + id + ", " + sessionFields + "}}}";
        };
        QTest::newRow("empty") << QByteArray("{}");
        QTest::newRow("unknown kind") << QByteArray(R"({"sessionPaused": {"_0": {}}})");
        QTest::newRow("two kinds") << QByteArray(
            R"({"sessionCompleted": {"_0": {}}, "sessionInterrupted": {"_0": {}}})");
        // All seven fields are present and valid here; only the _0 level is missing.
        QTest::newRow("payload not under _0")
            << QByteArray(R"({"preferencesUpdated": {)" + prefs + R"(, "pomosBeforeLongBreak": 4}})");
        QTest::newRow("missing field") << QByteArray(R"({"preferencesUpdated": {"_0": {)" + prefs + "}}}");
        QTest::newRow("fractional count") << preferencesWith("4.5");
        QTest::newRow("count as text") << preferencesWith(R"("4")");
        QTest::newRow("bad id") << sessionWithId(R"("not-a-uuid")");
        QTest::newRow("id as number") << sessionWithId("7");
        // Spelled out in full because sessionFields carries valid dates; completedAt is the only
        // bad value.
        QTest::newRow("bad date") << QByteArray(
            R"({"sessionCompleted": {"_0": {"id": "6f1c2a4e-0b7d-4c39-9a51-2e8f0d3b7c15",
            "duration": 1500, "completedAt": "yesterday", "interrupted": false,
            "createdAt": "2026-03-10T13:05:00Z", "updatedAt": "2026-03-10T13:30:00Z"}}})");
        // A complete session under the other kind's key: the key decides which fields are
        // required, not the payload's shape.
        QTest::newRow("session where preferences belong") << QByteArray(
            R"({"preferencesUpdated": {"_0": {"id": "6f1c2a4e-0b7d-4c39-9a51-2e8f0d3b7c15", )" + sessionFields + "}}}");
    }

    void refusesWhatItCannotRead()
    {
        QFETCH(QByteArray, json);
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(json, &error);
        // Proves that the text is well-formed JSON. Otherwise a typo in a row would yield an empty
        // object, which is refused anyway, and the row would pass for the wrong reason.
        QCOMPARE(error.error, QJsonParseError::NoError);
        QVERIFY(!SyncableChange::fromJson(document.object()));
    }

    // Valid input in another form: the refusals above are not a decoder that refuses everything.
    void acceptsOffsetsAndIgnoresUnknownKeys()
    {
        // 14:30 at +01:00 is 13:30 UTC. The dates have no milliseconds, the id is in lower case,
        // and "device" is a key the encoder doesn't write.
        const std::optional<SyncableChange> change = SyncableChange::fromJson(parse(
            R"({"sessionInterrupted": {"_0": {"id": "6f1c2a4e-0b7d-4c39-9a51-2e8f0d3b7c15", "duration": 1500,
                "completedAt": "2026-03-10T14:30:00+01:00", "interrupted": true,
                "createdAt": "2026-03-10T13:05:00Z", "updatedAt": "2026-03-10T13:30:00Z", "device": "laptop"}}})"));
        QVERIFY(change);
        QCOMPARE(change->kind(), SyncableChange::Kind::SessionInterrupted);
        QCOMPARE(change->session()->id, kId);
        // QDateTime equality compares instants, so this holds whichever time zone the decoded
        // value carries.
        QCOMPARE(change->session()->completedAt, QDateTime(QDate(2026, 3, 10), QTime(13, 30), QTimeZone::utc()));
    }
};

QTEST_GUILESS_MAIN(SyncableChangeTest)
#include "tst_SyncableChange.moc"

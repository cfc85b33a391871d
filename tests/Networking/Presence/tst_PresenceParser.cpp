/*
 * Tests how presence JSON becomes PresenceEntryMap, PresenceDiff, PresenceState and
 * PresencePrivacy values, mostly with input of the wrong kind, size or range. Fixture builders
 * make the payloads. PresenceParser reads them as a value tree, and several tests also encode the
 * same payload as a frame and read it back through PhoenixMessage::takePresenceState, so that both
 * readers must give the same answer. Most tests are table-driven: a data slot fills rows of input
 * and expected value, and the slot of the same name runs once per row. The running theme is how
 * far damage spreads: a bad value may cost a field, a list or a user, but not the other users.
 */
#include "Networking/Presence/PresenceParser.h"

#include "support/JsonTestPrinters.h"
#include "support/PresenceFixtures.h"

#include <QtTest/QTest>

#include <optional>

// QFETCH and addColumn carry values through QVariant, so the column types that Qt does not know by
// itself are declared to its meta-type system here.
Q_DECLARE_METATYPE(AnyCodable)
Q_DECLARE_METATYPE(PresenceState)
Q_DECLARE_METATYPE(std::optional<PresencePrivacy>)
Q_DECLARE_METATYPE(std::optional<QString>)

using namespace PresenceFixtures;

namespace {

// The one record of user "7" in a presence map holding only that record.
std::optional<PresenceEntry> onlyEntry(const AnyCodable &record)
{
    // The record is wrapped as the single element of user "7"'s list, so the row under test passes
    // through the whole map reader and not through a shortcut for one record.
    const PresenceEntryMap entries = PresenceParser::parseEntries(presenceMap({{"7", user({record})}}));
    // value("7") gives an empty list when the user was dropped, so both sizes are checked before
    // first() is called. The caller then sees a plain failed QVERIFY instead of an access to an
    // empty list.
    if (entries.size() != 1 || entries.value("7").size() != 1)
        return std::nullopt;
    return entries.value("7").first();
}

// Fields not named here keep the defaults of PresenceState. Because rows compare whole states,
// expecting online() also demands that no other field was filled.
PresenceState online(const QString &status = QStringLiteral("online"))
{
    return PresenceState{.status = status};
}

// The optional tells two cases apart: withPomoId({}) expects no id at all, while withPomoId("")
// expects an id that is present and empty.
PresenceState withPomoId(std::optional<QString> id, QString status = QStringLiteral("online"))
{
    return PresenceState{.status = std::move(status), .pomoId = std::move(id)};
}

// Returns a set, so neither the order of hidden ids nor a repeated one matters when privacy values
// are compared.
QSet<QString> ids(std::initializer_list<const char *> texts)
{
    QSet<QString> result;
    for (const char *text : texts)
        result.insert(QString::fromUtf8(text));
    return result;
}

} // namespace

// QtTest calls the private slots as test functions and pairs name_data() with name() by name
// alone. Renaming one of a pair without the other leaves the test with no rows to fetch.
class TestPresenceParser : public QObject {
    Q_OBJECT

private slots:
    // Each row holds one record, the name expected from it and the full state expected from it.
    // Times are written as at(n), minutes relative to 10:00 UTC on 2024-05-01: the date rows pair
    // at(-5) with 09:55 and at(30) with 10:30.
    void record_data()
    {
        QTest::addColumn<AnyCodable>("record");
        QTest::addColumn<QString>("expectedName");
        QTest::addColumn<PresenceState>("expected");

        QTest::newRow("empty record takes every default") << AnyCodable(Object{}) << "" << online();

        // The record says online(false) yet isOnline is expected true, because a pomo object
        // outweighs the flag. Integer ids such as 456, 41 and 8 come back as text, and a pod
        // member without readiness stays in the list with nullopt. The designated initializers
        // must follow the order in which PresenceState declares its fields.
        QTest::newRow("complete record with a followed pomo")
            << AnyCodable(
                   meta("r1")
                       .name("Ada")
                       .email("ada@example.com")
                       .status("focusing")
                       .online(false)
                       .pomo(pomo(456).startedAt(at(0)).endsAt(at(25)).taskLabel("Write").master("455", 41, "Grace"))
                       .awaySince(at(-5))
                       .breakEndsAt(at(30))
                       .podMembers({podMember(8, "ready"), podMember("9", "sit_out"), podMember(10)})
                       .podHostId(8))
            << "Ada"
            << PresenceState{.status = "focusing",
                             .isOnline = true,
                             .pomoStartedAt = at(0),
                             .pomoEndsAt = at(25),
                             .taskLabel = "Write",
                             .pomoId = "456",
                             .masterPomoId = "455",
                             .masterUserId = "41",
                             .masterName = "Grace",
                             .awaySince = at(-5),
                             .breakEndsAt = at(30),
                             .podMembers = {PodMember{"8", PodReadiness::Ready}, PodMember{"9", PodReadiness::SitOut},
                                            PodMember{"10", std::nullopt}},
                             .podHostId = "8"};

        // Names.
        QTest::newRow("empty name is kept, e-mail ignored")
            << AnyCodable(meta().name("").email("ada@example.com")) << "" << online();
        QTest::newRow("missing name: e-mail before the at sign")
            << AnyCodable(meta().email("ada@example.com")) << "ada" << online();
        QTest::newRow("missing name: leading at signs skipped")
            << AnyCodable(meta().email("@@ada@example.com")) << "ada" << online();
        QTest::newRow("missing name: e-mail without at sign used whole")
            << AnyCodable(meta().email("ada")) << "ada" << online();
        // Once the at signs are skipped nothing is left to cut, so the whole text serves as the
        // name rather than an empty one.
        QTest::newRow("missing name: only at signs used as they are")
            << AnyCodable(meta().email("@@@")) << "@@@" << online();
        // The number 42 is not turned into the name "42". A name that is not text is treated as
        // missing, and "bo@x" supplies "bo".
        QTest::newRow("name of another kind falls back to e-mail")
            << AnyCodable(meta().set("name", 42).email("bo@x")) << "bo" << online();
        QTest::newRow("e-mail of another kind gives an empty name")
            << AnyCodable(meta().set("email", Array{"ada@x"})) << "" << online();

        // Status and online.
        QTest::newRow("status in other letters is unknown")
            << AnyCodable(meta().status("Away")) << "" << online("unknown");
        // A status that is not text counts as missing and gives the default "online", whereas a
        // text that is not a known word, like "Away" above, gives "unknown".
        QTest::newRow("status of another kind is online") << AnyCodable(meta().set("status", true)) << "" << online();
        QTest::newRow("online false") << AnyCodable(meta().online(false)) << ""
                                      << PresenceState{.status = "online", .isOnline = false};
        // Only the boolean false takes a user offline. The text "false" and the integer 0 are
        // other kinds and leave the default in place.
        QTest::newRow("online as text false counts as online")
            << AnyCodable(meta().set("online", "false")) << "" << online();
        QTest::newRow("online as integer 0 counts as online") << AnyCodable(meta().set("online", 0)) << "" << online();
        // Even an empty pomo object makes the user online, so the mere presence of an object
        // decides, not whether it holds an id.
        QTest::newRow("online false with a pomo object is online")
            << AnyCodable(meta().online(false).pomo(Object{})) << "" << online();
        // Null, text and array are not pomo objects, so they do not override the flag and
        // online(false) takes effect again.
        QTest::newRow("pomo null: online is read") << AnyCodable(meta().online(false).pomo(nullptr)) << ""
                                                   << PresenceState{.status = "online", .isOnline = false};
        QTest::newRow("pomo as text: no pomo") << AnyCodable(meta().online(false).pomo("456")) << ""
                                               << PresenceState{.status = "online", .isOnline = false};
        QTest::newRow("pomo as array: no pomo") << AnyCodable(meta().pomo(Array{Object{{"id", 1}}})) << "" << online();

        // Ids: strings as they are, integers as exact decimal text, nothing else.
        QTest::newRow("pomo id integer") << AnyCodable(meta().pomo(pomo(42))) << "" << withPomoId("42");
        QTest::newRow("pomo id negative integer") << AnyCodable(meta().pomo(pomo(-7))) << "" << withPomoId("-7");
        // 9007199254740993 is 2^53 + 1, which a double cannot hold: a detour through floating
        // point would give 9007199254740992, the id of another pomo.
        QTest::newRow("pomo id beyond 2^53 stays exact")
            << AnyCodable(meta().pomo(pomo(qint64(9007199254740993)))) << "" << withPomoId("9007199254740993");
        // The two ends of the signed 64-bit range catch a reader that goes through a narrower
        // type, or that negates the smallest value, which has no positive counterpart.
        QTest::newRow("pomo id largest 64-bit integer")
            << AnyCodable(meta().pomo(pomo(std::numeric_limits<qint64>::max()))) << ""
            << withPomoId("9223372036854775807");
        QTest::newRow("pomo id smallest 64-bit integer")
            << AnyCodable(meta().pomo(pomo(std::numeric_limits<qint64>::min()))) << ""
            << withPomoId("-9223372036854775808");
        QTest::newRow("pomo id zero") << AnyCodable(meta().pomo(pomo(0))) << "" << withPomoId("0");
        QTest::newRow("pomo id text kept untrimmed")
            << AnyCodable(meta().pomo(pomo(" 42 "))) << "" << withPomoId(" 42 ");
        // An empty text is still a text, so the id is present and empty. Code that asks whether a
        // pomo exists must test the optional and not the length.
        QTest::newRow("pomo id empty text is an id") << AnyCodable(meta().pomo(pomo(""))) << "" << withPomoId("");
        // 42.0 has a whole value but is held as a double, and the kind decides: no id, rather than
        // "42".
        QTest::newRow("pomo id fractional: none") << AnyCodable(meta().pomo(pomo(42.0))) << "" << withPomoId({});
        QTest::newRow("pomo id boolean: none") << AnyCodable(meta().pomo(pomo(true))) << "" << withPomoId({});
        QTest::newRow("pomo id object: none")
            << AnyCodable(meta().pomo(pomo().set("id", Object{{"id", 1}}))) << "" << withPomoId({});
        // The cast comes before the shift because shifting a 32-bit int by 60 places is undefined.
        // The result, 2^60, is 1152921504606846976.
        QTest::newRow("pod host id integer") << AnyCodable(meta().podHostId(qint64(1) << 60)) << ""
                                             << PresenceState{.status = "online", .podHostId = "1152921504606846976"};
        QTest::newRow("pod host id fractional: none") << AnyCodable(meta().podHostId(8.5)) << "" << online();

        // Dates.
        QTest::newRow("dates with and without fraction") << AnyCodable(
            meta().set("away_since", "2024-05-01T09:55:00.000Z").set("break_ends_at", "2024-05-01T10:30:00+00:00"))
                                                         << ""
                                                         << PresenceState{.status = "online",
                                                                          .awaySince = at(-5),
                                                                          .breakEndsAt = at(30)};
        // Each value departs from the accepted form in one way: a blank in place of the T, a date
        // without a time, a number, and a mail-style date. Each costs only its own field, so the
        // pomo id "1" is still read.
        QTest::newRow("dates in other formats: none") << AnyCodable(
            meta()
                .set("away_since", "2024-05-01 09:55:00Z")
                .set("break_ends_at", "2024-05-01")
                .pomo(pomo(1).set("started_at", 1714557600).set("ends_at", "Wed, 01 May 2024 10:25:00 GMT")))
                                                      << "" << withPomoId("1");

        // Pod members.
        QTest::newRow("pod member without user id dropped, others kept in order")
            << AnyCodable(meta().podMembers({podMember(3), Object{{"ready", "ready"}}, podMember(nullptr, "ready"),
                                             podMember(1.5), podMember("2", "ready"), podMember(3)}))
            << ""
            << PresenceState{
                   .status = "online",
                   .podMembers = {PodMember{"3", {}}, PodMember{"2", PodReadiness::Ready}, PodMember{"3", {}}}};
        // An element that is not an object empties the whole list, even though podMember(3) is
        // good. An object without a usable user id, as in the row above, drops only itself: 3,
        // none, null, 1.5, "2", 3 becomes 3, 2, 3, with the repeated member kept.
        QTest::newRow("pod members with one non-object element: empty")
            << AnyCodable(meta().podMembers({podMember(3), "4"})) << "" << online();
        QTest::newRow("pod members as object: empty")
            << AnyCodable(meta().set("pod_members", Object{{"user_id", 3}})) << "" << online();
        // Readiness is matched exactly. An unrecognised value clears only the readiness, and the
        // member stays in the pod.
        QTest::newRow("readiness in capitals, as boolean or with a blank: none")
            << AnyCodable(meta().podMembers({podMember(1, "READY"), podMember(2, true), podMember(3, "sit out")})) << ""
            << PresenceState{.status = "online",
                             .podMembers = {PodMember{"1", {}}, PodMember{"2", {}}, PodMember{"3", {}}}};

        // Keys the reader must not take for something else.
        QTest::newRow("record id and user_id are not the user's id")
            << AnyCodable(meta().set("id", 99).set("user_id", 98).name("Ada")) << "Ada" << online();
        // These keys have meaning inside a pomo object only. Read at record level they would give
        // a label and an end time to a user who has no pomo.
        QTest::newRow("pomo keys outside the pomo are not read")
            << AnyCodable(meta().set("task_label", "x").set("ends_at", iso(25)).set("master_name", "M")) << ""
            << online();
    }

    void record()
    {
        QFETCH(AnyCodable, record);
        QFETCH(QString, expectedName);
        QFETCH(PresenceState, expected);

        // Tests one record at a time; the optional must be checked before it is dereferenced
        // below.
        const std::optional<PresenceEntry> entry = onlyEntry(record);
        QVERIFY(entry);
        // The id comes from the key in the presence map. The row with "id" 99 and "user_id" 98
        // inside the record passes only because of that.
        QCOMPARE(entry->user.id, QStringLiteral("7"));
        QCOMPARE(entry->user.name, expectedName);
        QCOMPARE(entry->user.presence, expected);
    }

    // Three records of one user are given with refs "b", 5 and "a". They must keep the order of
    // the list and not be sorted by ref. Unlike an id, a ref of integer 5 is not turned into text:
    // the record stays and its ref is nullopt.
    void recordRefAndOrder()
    {
        const PresenceEntryMap entries = PresenceParser::parseEntries(presenceMap(
            {{"7",
              user({meta("b").name("Second"), meta().set("phx_ref", 5).name("No ref"), meta("a").name("Third")},
                   privacy(true, {8}))}}));
        const QList<PresenceEntry> records = entries.value("7");
        // Stops the test here if a record was lost, since the indexing below needs all three.
        QCOMPARE(records.size(), 3);
        QCOMPARE(records[0].ref, std::optional<QString>("b"));
        QCOMPARE(records[1].ref, std::nullopt);
        QCOMPARE(records[2].ref, std::optional<QString>("a"));
        QCOMPARE(records[2].user.name, QStringLiteral("Third"));
        // Privacy is given once per user, beside the record list, and each of the user's records
        // must carry the same value.
        const std::optional<PresencePrivacy> shared = PresencePrivacy{true, ids({"8"})};
        for (const PresenceEntry &record : records)
            QCOMPARE(record.privacy, shared);
    }

    // Only the user whose record list is unusable is left out; the others keep theirs.
    void unusableUserIsLeftOut_data()
    {
        QTest::addColumn<AnyCodable>("broken");

        // A user with no records is left out of the map instead of being stored with an empty
        // list, so readers may call first() on the list of a user that is present.
        QTest::newRow("metas empty") << user({});
        QTest::newRow("metas missing") << AnyCodable(Object{{"privacy", privacy(false)}});
        QTest::newRow("metas null") << AnyCodable(Object{{"metas", nullptr}});
        QTest::newRow("metas an object") << AnyCodable(Object{{"metas", Object{{"name", "x"}}}});
        // One element that is not an object spoils the whole list, although the record before it
        // is valid.
        QTest::newRow("metas holds one non-object") << user({meta("1").name("valid"), 5});
        QTest::newRow("metas holds null") << user({nullptr});
        QTest::newRow("user is text") << AnyCodable("user");
        QTest::newRow("user is null") << AnyCodable(nullptr);
        QTest::newRow("user is an array of records") << AnyCodable(Array{meta("1").name("x")});
        QTest::newRow("user is a number") << AnyCodable(9007199254740993LL);
    }

    void unusableUserIsLeftOut()
    {
        QFETCH(AnyCodable, broken);

        // The broken user stands between two good ones, so the test covers both what was read
        // before it and whether reading goes on after it.
        const PresenceEntryMap entries =
            PresenceParser::parseStateEntries(presenceMap({{"1", user({meta("a").name("Ada")})},
                                                           {"2", broken},
                                                           {"3", user({meta("c").name("Cy"), meta("d").name("Cy")})}}));
        QCOMPARE(entries.keys().size(), 2);
        QVERIFY(!entries.contains("2"));
        QCOMPARE(entries.value("1").size(), 1);
        QCOMPARE(entries.value("1").first().user.name, QStringLiteral("Ada"));
        QCOMPARE(entries.value("3").size(), 2);
    }

    // Whatever one field of one user holds, every other user reads exactly as before.
    void wrongKindNeverCostsOthersTheirRecords()
    {
        // Puts each wrong value in the place of each key of one user, each key of that user's
        // record, five keys of the pomo, and finally the whole user. After each change the lobby
        // is parsed anew and compared with the untouched baseline.
        const Object lobbyPayload = lobby(12);
        const PresenceEntryMap baseline = PresenceParser::parseStateEntries(lobbyPayload);
        QCOMPARE(baseline.size(), 12);

        // Covers null, boolean, integer, fraction, text, array and object, with empty and filled
        // forms, since a reader may treat an empty container differently from one with content.
        // The last value resembles a user object whose record list is a number.
        const QList<AnyCodable> wrongKinds = {
            nullptr, true, 0, -1, 1.5, "", "x", Array{}, Array{1}, Object{}, Object{{"metas", 1}}};
        // The choice of user matters: the record must hold a pomo object, because the pomo loop
        // below dereferences it, and the more optional keys it holds, the more cases the record
        // loop makes.
        const QString victim = lobbyUserId(4); // focusing, in a pod, on a break
        const Object userObject = *lobbyPayload.at(victim).asObject();
        const Object record = *userObject.at("metas").at(0).asObject();

        int cases = 0;
        // Works on a copy of the payload, so changes do not pile up from case to case. A failing
        // QCOMPARE returns from this lambda only: the test is marked as failed, but the loops
        // around it carry on.
        const auto check = [&](const AnyCodable &mutatedUser) {
            Object payload = lobbyPayload;
            payload.insert_or_assign(victim, mutatedUser);
            const PresenceEntryMap parsed = PresenceParser::parseStateEntries(payload);
            // Walks the baseline and not the parsed map, so a user who vanished is noticed too:
            // value() then gives an empty list, which differs from the stored one.
            for (auto it = baseline.cbegin(); it != baseline.cend(); ++it) {
                if (it.key() != victim)
                    QCOMPARE(parsed.value(it.key()), it.value());
            }
            // The damaged user may be dropped or kept, depending on what was damaged. If kept, it
            // must have at least one record and still bear its own id.
            if (parsed.contains(victim))
                QCOMPARE(parsed.value(victim).first().user.id, victim);
            ++cases;
        };

        for (const AnyCodable &wrong : wrongKinds) {
            // Replaces one key of the user object at a time, the record list included.
            for (const auto &[key, value] : userObject) {
                Object mutated = userObject;
                mutated.insert_or_assign(key, wrong);
                check(mutated);
            }
            // Replaces one key of the record and puts the result back as the user's only record.
            for (const auto &[key, value] : record) {
                Object mutatedRecord = record;
                mutatedRecord.insert_or_assign(key, wrong);
                Object mutated = userObject;
                mutated.insert_or_assign("metas", Array{mutatedRecord});
                check(mutated);
            }
            // The keys are listed by hand because insert_or_assign also adds a key that this pomo
            // lacks, so an absent master_pomo_id is tested as well.
            for (const QString key : {"id", "started_at", "ends_at", "task_label", "master_pomo_id"}) {
                Object mutatedPomo = *record.at("pomo").asObject();
                mutatedPomo.insert_or_assign(key, wrong);
                Object mutatedRecord = record;
                mutatedRecord.insert_or_assign("pomo", mutatedPomo);
                Object mutated = userObject;
                mutated.insert_or_assign("metas", Array{mutatedRecord});
                check(mutated);
            }
            check(wrong);
        }
        // Guards against loops that silently run over nothing. Each of the 11 wrong values gives 5
        // pomo cases and 1 whole-user case, so user and record together must supply at least 4
        // keys: 11 times 10 is 110, while 11 times 9 is only 99.
        QVERIFY(cases > 100);
    }

    void privacyObject_data()
    {
        QTest::addColumn<AnyCodable>("payload");
        QTest::addColumn<std::optional<PresencePrivacy>>("expected");

        // Unusable elements are skipped one by one and do not empty the list, unlike in
        // pod_members. Of the eight elements, 7, "8" and 9007199254740993 remain; null, 9.5, true
        // and the array fall out, and the second "8" merges with the first.
        QTest::newRow("appear offline with mixed hidden list")
            << privacy(true, {7, "8", nullptr, 9.5, true, Array{}, qint64(9007199254740993), "8"})
            << std::optional<PresencePrivacy>(PresencePrivacy{true, ids({"7", "8", "9007199254740993"})});
        QTest::newRow("visible, hidden_from missing") << AnyCodable(Object{{"appear_offline", false}})
                                                      << std::optional<PresencePrivacy>(PresencePrivacy{false, {}});
        // An unusable hidden_from leaves the set empty but keeps the privacy value, because
        // appear_offline alone decides whether there is one.
        QTest::newRow("hidden_from a text gives an empty set")
            << AnyCodable(Object{{"appear_offline", false}, {"hidden_from", "7"}})
            << std::optional<PresencePrivacy>(PresencePrivacy{false, {}});
        // Without a boolean appear_offline there is no privacy value at all, and the hidden list
        // is lost with it. The integer 1 and the text "true" are not converted.
        QTest::newRow("appear_offline missing: none even with a hidden list")
            << AnyCodable(Object{{"hidden_from", Array{7}}}) << std::optional<PresencePrivacy>();
        QTest::newRow("appear_offline the integer 1: none")
            << AnyCodable(Object{{"appear_offline", 1}, {"hidden_from", Array{7}}}) << std::optional<PresencePrivacy>();
        QTest::newRow("appear_offline as text: none")
            << AnyCodable(Object{{"appear_offline", "true"}}) << std::optional<PresencePrivacy>();
        QTest::newRow("privacy an array: none") << AnyCodable(Array{true}) << std::optional<PresencePrivacy>();
        QTest::newRow("privacy null: none") << AnyCodable(nullptr) << std::optional<PresencePrivacy>();
    }

    void privacyObject()
    {
        QFETCH(AnyCodable, payload);
        QFETCH(std::optional<PresencePrivacy>, expected);

        // The payload is read twice, directly and as part of a user. The second reading also shows
        // that an unusable privacy object does not cost the user the record, since first() needs
        // one.
        QCOMPARE(PresenceParser::parsePrivacy(payload), expected);
        // The reader of a presence map hands the same value to the user's records.
        const PresenceEntryMap entries = PresenceParser::parseEntries(
            presenceMap({{"7", Object{{"metas", Array{meta("a")}}, {"privacy", payload}}}}));
        QCOMPARE(entries.value("7").first().privacy, expected);
    }

    void diffPayload_data()
    {
        QTest::addColumn<AnyCodable>("payload");
        QTest::addColumn<QStringList>("joins");
        QTest::addColumn<QStringList>("leaves");

        // A minimal usable map with user "1", used for the side that is meant to survive while the
        // other side is broken.
        const AnyCodable one = presenceMap({{"1", user({meta("a")})}});
        QTest::newRow("both sides") << AnyCodable(
            diff(presenceMap({{"1", user({meta("a")})}}), presenceMap({{"2", user({meta("b")})}})))
                                    << QStringList{"1"} << QStringList{"2"};
        // A side that is missing, null or not an object reads as empty, and the other side is
        // still read in full.
        QTest::newRow("joins missing") << AnyCodable(Object{{"leaves", one}}) << QStringList{} << QStringList{"1"};
        QTest::newRow("joins null") << AnyCodable(Object{{"joins", nullptr}, {"leaves", one}}) << QStringList{}
                                    << QStringList{"1"};
        QTest::newRow("joins an array") << AnyCodable(Object{{"joins", Array{one}}, {"leaves", one}}) << QStringList{}
                                        << QStringList{"1"};
        QTest::newRow("leaves text") << AnyCodable(Object{{"joins", one}, {"leaves", "1"}}) << QStringList{"1"}
                                     << QStringList{};
        // Without an object there are no sides to read. The result is an empty diff, not an error.
        QTest::newRow("payload not an object") << AnyCodable(Array{one, one}) << QStringList{} << QStringList{};
        // Leaves of users the lobby never held are read like any other; the store ignores them.
        QTest::newRow("leave without records")
            << AnyCodable(diff({}, presenceMap({{"5", user({})}, {"6", user({meta("z")})}}))) << QStringList{}
            << QStringList{"6"};
    }

    void diffPayload()
    {
        QFETCH(AnyCodable, payload);
        QFETCH(QStringList, joins);
        QFETCH(QStringList, leaves);

        const PresenceDiff parsed = PresenceParser::parseDiff(payload);
        // Sorted so that the comparison does not depend on the order in which the map returns its
        // keys.
        QStringList joinIds = parsed.joins.keys(), leaveIds = parsed.leaves.keys();
        joinIds.sort();
        leaveIds.sort();
        QCOMPARE(joinIds, joins);
        QCOMPARE(leaveIds, leaves);
    }

    // Straight from the wire text, the way the socket meets it.
    void diffFromFrameText()
    {
        // Written as raw text so that a repeated key and numbers at the edge of the 64-bit range
        // go through the JSON decoder. The frame is an array whose fourth element names the event
        // and whose fifth is the payload.
        const QByteArray frame = R"(["1",null,"lobby:general","presence_diff",{
            "joins": {
                "9007199254740993": {"metas": [{"phx_ref": "x1", "name": "First", "pomo": {"id": 9007199254740995,
                                     "master_user_id": 18446744073709551615}}]},
                "9007199254740993": {"metas": [{"phx_ref": "x2", "name": "Second"}]},
                "12": {"metas": [{"phx_ref": "y", "pod_members": [{"user_id": 9223372036854775807, "ready": "ready"}]}]}
            },
            "leaves": {"12": {"metas": [{"phx_ref": "old"}]}, "404": {"metas": [{"phx_ref": "gone"}]}}
        }])";
        const PhoenixMessage message = PhoenixMessage::decode(frame);
        const PresenceDiff parsed = PresenceParser::parseDiff(message.payload());

        // A user id repeated inside one side of a diff: the later object wins, whole.
        QCOMPARE(parsed.joins.size(), 2);
        // Exactly one record, so the lists of the two objects are not joined. The first object's
        // ref "x1" and its name leave no trace.
        const QList<PresenceEntry> repeated = parsed.joins.value("9007199254740993");
        QCOMPARE(repeated.size(), 1);
        QCOMPARE(repeated.first().ref, std::optional<QString>("x2"));
        QCOMPARE(repeated.first().user.name, QStringLiteral("Second"));

        // 9223372036854775807 is 2^63 - 1, the largest signed 64-bit integer. Rounded to a double
        // it would end in 808.
        const PresenceEntry twelve = parsed.joins.value("12").first();
        QCOMPARE(twelve.user.presence.podMembers,
                 QList<PodMember>({PodMember{"9223372036854775807", PodReadiness::Ready}}));
        // User "12" is in both sides with different refs, "y" joining and "old" leaving. The
        // parser reports both and does not cancel one against the other.
        QCOMPARE(parsed.leaves.keys().size(), 2);
        QCOMPARE(parsed.leaves.value("12").first().ref, std::optional<QString>("old"));
    }

    // Uses three forms of id: an integer that fits in 64 bits, the number 2^64, which does not,
    // and the same digits as text. Only the number 2^64 is refused, because text is not converted
    // and so cannot lose digits.
    void idsBeyondTheIntegerRangeAreNoIds()
    {
        // Beyond 64 bits the value box holds a double, and a fractional number is no id.
        const AnyCodable pomoObject = AnyCodable::decode(
            R"({"id": 9007199254740993, "master_pomo_id": 18446744073709551616, "master_user_id": "18446744073709551616"})");
        // The status is handed in by the caller, as a pomo object carries none of its own.
        const PresenceState state = PresenceParser::parsePomo(pomoObject, "focusing");
        QCOMPARE(state.pomoId, std::optional<QString>("9007199254740993"));
        QCOMPARE(state.masterPomoId, std::nullopt);
        QCOMPARE(state.masterUserId, std::optional<QString>("18446744073709551616"));
    }

    // Puts keys that belong to a record inside the pomo object. They must be ignored: expecting
    // the default isOnline and no away, break or pod fields proves it.
    void parsePomoReadsOnlyPomoKeys()
    {
        const AnyCodable object = pomo(5)
                                      .startedAt(at(0))
                                      .endsAt(at(25))
                                      .set("online", false)
                                      .set("away_since", iso(-1))
                                      .set("break_ends_at", iso(30))
                                      .set("pod_members", Array{podMember(1)})
                                      .set("pod_host_id", 1);
        // The parentheses around the expected state are needed because the preprocessor would
        // otherwise split the braces at their commas into extra macro arguments.
        QCOMPARE(PresenceParser::parsePomo(object, "focusing"),
                 (PresenceState{.status = "focusing", .pomoStartedAt = at(0), .pomoEndsAt = at(25), .pomoId = "5"}));
        // A value that is not an object still gives a usable state that holds just the status.
        QCOMPARE(PresenceParser::parsePomo(AnyCodable("not a pomo"), "focusing"), PresenceState{.status = "focusing"});
    }

    void parsePodHostId_data()
    {
        QTest::addColumn<AnyCodable>("reply");
        QTest::addColumn<std::optional<QString>>("expected");

        QTest::newRow("integer") << AnyCodable(Object{{"pod_host_id", 12}}) << std::optional<QString>("12");
        QTest::newRow("text") << AnyCodable(Object{{"pod_host_id", "abc"}}) << std::optional<QString>("abc");
        // Follows the same id rule as elsewhere: the integer 12 gives "12", but 12.0 is held as a
        // double and gives none.
        QTest::newRow("fractional") << AnyCodable(Object{{"pod_host_id", 12.0}}) << std::optional<QString>();
        QTest::newRow("missing") << AnyCodable(Object{}) << std::optional<QString>();
        QTest::newRow("reply not an object") << AnyCodable(Array{12}) << std::optional<QString>();
    }

    void parsePodHostId()
    {
        QFETCH(AnyCodable, reply);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(PresenceParser::parsePodHostId(reply), expected);
    }

    // Names, task labels and host names leave the readers without control and format
    // characters and cut to 100 (names) or 200 (labels) Unicode scalars, whichever reader
    // read them: the generic tree, the frame's text, or a reply's pomo.
    void textsAreCleanedAndCut_data()
    {
        // One input has two expectations because the limits differ: a text of 150 scalars is cut
        // as a name but left whole as a label.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("asName");
        QTest::addColumn<QString>("asLabel");

        const auto times = [](const QString &piece, int count) { return piece.repeated(count); };
        // One scalar that takes two UTF-16 units, used to tell a count of scalars from a count of
        // QChars.
        const QString grin = QString::fromUcs4(U"\U0001F600");
        const QString mebibyte(1 << 20, u'n');

        QTest::newRow("plain") << "Ada Lovelace"
                               << "Ada Lovelace"
                               << "Ada Lovelace";
        // The literal is split because a hex escape takes in all hex digits that follow: "\x1b"
        // directly before "b" would be read as one longer escape, and likewise "\x7f" before "c".
        QTest::newRow("line breaks, tab, escape, delete, C1") << QStringLiteral("A\nd\r\ta\x1b"
                                                                                "b\x7f"
                                                                                "c\u0085")
                                                              << "Adabc"
                                                              << "Adabc";
        QTest::newRow("direction overrides and isolates")
            << QStringLiteral("\u202Eevil\u202Ctxt.exe\u2066x\u2069") << "eviltxt.exex"
            << "eviltxt.exex";
        QTest::newRow("zero-width space, joiner, byte order mark") << QStringLiteral("a\u200Bb\u200Dc\uFEFF") << "abc"
                                                                   << "abc";
        // 150 pairs are 300 UTF-16 units. The name keeps 100 whole pairs, or 200 units, and the
        // label keeps all 150; counting units would cut the label as well.
        QTest::newRow("surrogate pairs count once") << times(grin, 150) << times(grin, 100) << times(grin, 150);
        QTest::newRow("100 scalars kept") << times("x", 100) << times("x", 100) << times("x", 100);
        QTest::newRow("101 scalars: a name loses one") << times("x", 101) << times("x", 100) << times("x", 101);
        QTest::newRow("200 scalars kept as a label") << times("y", 200) << times("y", 100) << times("y", 200);
        QTest::newRow("201 scalars: a label loses one") << times("y", 201) << times("y", 100) << times("y", 200);
        // Characters are removed before the count. If the 300 line breaks counted, they would use
        // up both limits and leave nothing of the z's.
        QTest::newRow("controls do not count")
            << times("\n", 300) + times("z", 201) << times("z", 100) << times("z", 200);
        QTest::newRow("a mebibyte") << mebibyte << mebibyte.first(100) << mebibyte.first(200);
        // The name starts only after 1,048,576 dropped characters, so cutting the raw text to some
        // length before cleaning would lose it.
        QTest::newRow("a mebibyte of line breaks before a name") << times("\n", 1 << 20) + "Ann"
                                                                 << "Ann"
                                                                 << "Ann";
    }

    void textsAreCleanedAndCut()
    {
        QFETCH(QString, text);
        QFETCH(QString, asName);
        QFETCH(QString, asLabel);

        // The text is used as task label and as master name, and below as the name of user "7" and
        // the e-mail of user "8", so one payload covers all four places.
        const PomoJson pomoObject = pomo(5).endsAt(at(25)).taskLabel(text).master("4", 3, text);
        const Object payload =
            presenceMap({{"7", user({meta("r").name(text).pomo(pomoObject)})}, {"8", user({meta("s").email(text)})}});
        // Encoding and decoding again makes the frame reader work on real text, including the
        // escapes that control characters need in JSON.
        PhoenixMessage message = PhoenixMessage::decode(presenceStateFrame(payload).encode());
        const std::optional<PresenceEntryMap> fromText = message.takePresenceState();
        QVERIFY(fromText);
        const PresenceEntryMap fromTree = PresenceParser::parseStateEntries(payload);
        for (const PresenceEntryMap &read : {*fromText, fromTree}) {
            // value(0) gives a default entry when the list is empty, so a lost user shows up as a
            // failed comparison. Binding the reference to a member of the returned temporary keeps
            // that whole entry alive to the end of the loop body.
            const User &named = read.value("7").value(0).user;
            QCOMPARE(named.name, asName);
            QCOMPARE(named.presence.taskLabel, std::optional(asLabel));
            QCOMPARE(named.presence.masterName, std::optional(asName));
            // Without a name, the e-mail's first part stands in for it, cleaned alike.
            if (!text.contains(u'@'))
                QCOMPARE(read.value("8").value(0).user.name, asName);
        }

        // A pomo that arrives alone in a reply must be cleaned and cut by the same rules as one
        // inside a record.
        const PresenceState reply = PresenceParser::parsePomo(pomoObject, "focusing");
        QCOMPARE(reply.taskLabel, std::optional(asLabel));
        QCOMPARE(reply.masterName, std::optional(asName));
    }

    // A status word is one the service speaks or "unknown", and an id or ref is at most
    // 64 UTF-16 units or none, whichever reader read it: no text as long as the frame
    // reaches the store through them.
    void statusWordsAreKnownOrUnknown_data()
    {
        QTest::addColumn<AnyCodable>("status");
        QTest::addColumn<QString>("expected");

        for (const char *word : {"online", "idle", "away", "focusing"})
            QTest::newRow(word) << AnyCodable(word) << QString::fromLatin1(word);
        // The null value is only a mark for the test function, which then leaves the key out of
        // the record. It does not test a status of null.
        QTest::newRow("missing") << AnyCodable() << "online";
        QTest::newRow("another word") << AnyCodable("busy") << "unknown";
        QTest::newRow("a word with a blank") << AnyCodable("away ") << "unknown";
        // An empty text is a text that is not a known word, so it gives "unknown" and not the
        // default for a missing status.
        QTest::newRow("empty") << AnyCodable("") << "unknown";
        QTest::newRow("a mebibyte") << AnyCodable(QString(1 << 20, u'a')) << "unknown";
    }

    void statusWordsAreKnownOrUnknown()
    {
        QFETCH(AnyCodable, status);
        QFETCH(QString, expected);

        MetaJson record = meta("r");
        // meta() is used without a status of its own, so skipping set() leaves the key out and the
        // default applies.
        if (!status.isNull())
            record.set("status", status);
        // User "8" has a valid status and follows the tested one, which shows that an unknown or
        // very long word does not upset the reading of the next user.
        const Object payload = presenceMap({{"7", user({record})}, {"8", user({meta("s").status("idle")})}});
        const std::optional<PresenceEntryMap> fromText =
            PhoenixMessage::decode(presenceStateFrame(payload).encode()).takePresenceState();
        QVERIFY(fromText);
        for (const PresenceEntryMap &read : {*fromText, PresenceParser::parseStateEntries(payload)}) {
            QCOMPARE(read.value("7").value(0).user.presence.status, expected);
            QCOMPARE(read.value("8").value(0).user.presence.status, QStringLiteral("idle"));
        }
    }

    void idsAndRefsAreBounded_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("kept");

        const QString grin = QString::fromUcs4(U"\U0001F600");
        QTest::newRow("64 units") << QString(64, u'x') << true;
        QTest::newRow("65 units") << QString(65, u'x') << false;
        // The bound counts UTF-16 units: 32 pairs at 2 units each make exactly 64 and pass, and
        // the next row's 33 make 66 and fail, though both hold far fewer than 64 scalars.
        QTest::newRow("32 pairs are 64 units") << grin.repeated(32) << true;
        QTest::newRow("33 pairs are 66 units") << grin.repeated(33) << false;
        QTest::newRow("a mebibyte") << QString(1 << 20, u'9') << false;
    }

    void idsAndRefsAreBounded()
    {
        QFETCH(QString, text);
        QFETCH(bool, kept);
        // An id past the bound is dropped, not cut, since two long ids could share their first 64
        // units and would then pass for the same one.
        const std::optional<QString> expected = kept ? std::optional(text) : std::nullopt;

        // The same text serves as ref, pomo id, master ids, pod member, host id, hidden id and
        // user key, so that each place an id can enter is held to the bound.
        const PomoJson pomoObject = pomo(text).master(text, text, "Host");
        const AnyCodable record =
            meta(text).pomo(pomoObject).podMembers({podMember(text), podMember(5)}).podHostId(text);
        const Object payload =
            presenceMap({{"7", user({record}, privacy(false, {text, 6}))}, {text, user({meta("s").name("Long")})}});
        const std::optional<PresenceEntryMap> fromText =
            PhoenixMessage::decode(presenceStateFrame(payload).encode()).takePresenceState();
        QVERIFY(fromText);
        for (const PresenceEntryMap &read : {*fromText, PresenceParser::parseStateEntries(payload)}) {
            const PresenceEntry entry = read.value("7").value(0);
            QCOMPARE(entry.ref, expected);
            const PresenceState &state = entry.user.presence;
            QCOMPARE(state.pomoId, expected);
            QCOMPARE(state.masterPomoId, expected);
            QCOMPARE(state.masterUserId, expected);
            QCOMPARE(state.podHostId, expected);
            // The member with the long id goes and member 5 stays, so the last member is "5" in
            // both cases.
            QCOMPARE(state.podMembers.size(), kept ? 2 : 1);
            QCOMPARE(state.podMembers.last().userId, QStringLiteral("5"));
            QVERIFY(entry.privacy);
            // A long id is left out of the hidden set on its own; the privacy value and the id 6
            // beside it remain.
            QCOMPARE(entry.privacy->hiddenFrom.contains(text), kept);
            QCOMPARE(entry.privacy->hiddenFrom.contains("6"), true);
            // A user whose id is past the bound is nobody; the rest of the lobby stays.
            QCOMPARE(read.contains(text), kept);
            QCOMPARE(read.size(), kept ? 2 : 1);
        }
        // Pomos of replies and events are read by the same rules.
        QCOMPARE(PresenceParser::parsePomo(pomoObject, "focusing").pomoId, expected);
        // The reader for the host id in a reply is separate from the record's, so the bound is
        // checked there too.
        QCOMPARE(PresenceParser::parsePodHostId(Object{{"pod_host_id", text}}), expected);
    }

    // Checks answers that PresenceState works out from its fields, on states built by hand with no
    // parser involved.
    void presenceStateDerivedQuestions()
    {
        const QDateTime now = at(0);
        // The comparison is exact: neither other letters nor a trailing blank count as away.
        QVERIFY(PresenceState{.status = "away"}.isAway());
        QVERIFY(!PresenceState{.status = "Away"}.isAway());
        QVERIFY(!PresenceState{.status = "away "}.isAway());

        // A break end is reported only while it lies after the given time. One minute ahead is
        // returned; an end equal to now, or already past, gives none.
        QCOMPARE(PresenceState{.breakEndsAt = at(1)}.breakEnd(now), std::optional<QDateTime>(at(1)));
        QCOMPARE(PresenceState{.breakEndsAt = now}.breakEnd(now), std::nullopt);
        QCOMPARE(PresenceState{.breakEndsAt = at(-1)}.breakEnd(now), std::nullopt);
        // A running pomo rules out a break, even when the break's end is still to come.
        QCOMPARE((PresenceState{.pomoId = "1", .breakEndsAt = at(1)}.breakEnd(now)), std::nullopt);
        QCOMPARE(PresenceState{}.breakEnd(now), std::nullopt);

        // The master's pomo comes before the user's own, so a follower with pomo "1" and master
        // "2" belongs to session "2". Without a master the user's own pomo is the root, and with
        // neither there is none.
        QCOMPARE((PresenceState{.pomoId = "1", .masterPomoId = "2"}.sessionRootId()), std::optional<QString>("2"));
        QCOMPARE(PresenceState{.pomoId = "1"}.sessionRootId(), std::optional<QString>("1"));
        QCOMPARE(PresenceState{.masterPomoId = "2"}.sessionRootId(), std::optional<QString>("2"));
        QCOMPARE(PresenceState{}.sessionRootId(), std::nullopt);
    }
};

// Runs the tests under a QCoreApplication, which needs no display. The moc file has to be included
// after it because the class with Q_OBJECT is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestPresenceParser)
#include "tst_PresenceParser.moc"

// Taking in the lobby's presence: a whole "presence_state" of 100, 1,000 and 10,000
// people, and one-person "presence_diff"s into a lobby of each size. Each step runs
// what the socket runs (read the payload, merge it into the store) and builds the views
// an observer reads (the lobby and the friends), while the previous views stay held,
// as observers hold them. Then the largest steps PresenceBounds allows, the cost of
// refusing what lies beyond them, and a diff that brings one friend's text of 10 MiB.

#include "Networking/Wire/InternetDateTime.h"
#include "Networking/Channel/PhoenixMessage.h"
#include "Networking/Presence/PresenceBounds.h"
#include "Networking/Presence/PresenceParser.h"
#include "Networking/Presence/PresenceStore.h"
#include "UI/Menubar/Components/ContactsViewModel.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using Array = AnyCodable::Array;
using Object = AnyCodable::Object;

const QDateTime kBase(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);

QString timestamp(int minutes, bool fraction)
{
    const QString text = InternetDateTime::format(kBase.addSecs(qint64(minutes) * 60));
    return fraction ? text : text.left(19) + QLatin1Char('Z');
}

QString userId(int index)
{
    return QString::number(1'000'000 + index);
}

// One record of a person, varied the way a real lobby is: most focusing, some following
// another person's session, some on a break or away, some in pods. A new `variant` is a
// new record (new ref, new task label); odd variants of every tenth person also change
// the name, so their row moves.
Object metaObject(int index, int variant)
{
    const qint64 id = 1'000'000 + index;
    const bool focusing = index % 3 != 0;
    const bool follower = index % 7 == 0;
    const bool away = index % 11 == 0;
    const bool renamed = index % 10 == 0 && variant % 2 == 1;

    Object meta{{"phx_ref", QStringLiteral("F%1v%2").arg(index).arg(variant)},
                {"name", renamed ? QStringLiteral("Renamed %1").arg(index) : QStringLiteral("User %1").arg(index)},
                {"email", QStringLiteral("user%1@example.com").arg(index)},
                {"status", away ? "away" : (focusing ? "focusing" : "online")},
                {"online", true}};
    if (focusing) {
        Object pomo{{"id", 400'000 + index},
                    {"started_at", timestamp(index % 60, index % 2 == 0)},
                    {"ends_at", timestamp(index % 60 + 25, false)},
                    {"task_label", QStringLiteral("Task %1.%2: write the quarterly report").arg(index).arg(variant)}};
        if (follower) {
            pomo.emplace("master_pomo_id", 400'000 + index - 1);
            pomo.emplace("master_user_id", QString::number(id - 1));
            pomo.emplace("master_name", QStringLiteral("User %1").arg(index - 1));
        }
        meta.emplace("pomo", std::move(pomo));
    } else {
        meta.emplace("break_ends_at", timestamp(index % 60 + 5, true));
    }
    if (away)
        meta.emplace("away_since", timestamp(index % 60, true));
    if (index % 4 == 0) {
        meta.emplace("pod_members",
                     Array{Object{{"user_id", id + 1}, {"ready", "ready"}},
                           Object{{"user_id", QString::number(id + 2)}, {"ready", "sit_out"}}});
        meta.emplace("pod_host_id", id);
    }
    return meta;
}

// One person with `records` records (devices), some with privacy.
Object userObject(int index, int variant = 0, int records = 1)
{
    const qint64 id = 1'000'000 + index;
    Array metas;
    for (int record = 0; record < records; ++record)
        metas.push_back(metaObject(index, variant + 2 * record));
    Object user{{"metas", std::move(metas)}};
    if (index % 5 == 0)
        user.emplace("privacy",
                     Object{{"appear_offline", false}, {"hidden_from", Array{id + 3, QString::number(id + 4)}}});
    return user;
}

PhoenixMessage frame(const QString &event, Object payload)
{
    return PhoenixMessage(QStringLiteral("1"), std::nullopt, QStringLiteral("lobby:general"), event,
                          std::move(payload));
}

Object presenceMap(int users, int records = 1, int variant = 0)
{
    Object map;
    for (int i = 0; i < users; ++i)
        map.emplace(userId(i), userObject(i, variant, records));
    return map;
}

PhoenixMessage presenceState(int users, int records = 1)
{
    return frame(QStringLiteral("presence_state"), presenceMap(users, records));
}

// 1,000 one-person diffs spread over the lobby. Each replaces a person's current record
// with their other variant; every 25th instead lets a newcomer join or leave. The second
// half touches the same people as the first, so after the 1,000 every person is back
// where they began and cycling the list changes the lobby with every diff.
std::vector<PhoenixMessage> oneUserDiffs(int users)
{
    std::vector<PhoenixMessage> diffs;
    std::vector<int> variants(std::size_t(users), 0);
    bool newcomerPresent = false;
    for (int d = 0; d < 1000; ++d) {
        Object joins, leaves;
        if (d % 25 == 24) {
            const int newcomer = users;
            (newcomerPresent ? leaves : joins).emplace(userId(newcomer), userObject(newcomer));
            newcomerPresent = !newcomerPresent;
        } else {
            const int index = int((qint64(d % 500) * 7919) % users);
            int &variant = variants[std::size_t(index)];
            leaves.emplace(userId(index), userObject(index, variant));
            variant = 1 - variant;
            joins.emplace(userId(index), userObject(index, variant));
        }
        diffs.push_back(
            frame(QStringLiteral("presence_diff"), Object{{"joins", std::move(joins)}, {"leaves", std::move(leaves)}}));
    }
    return diffs;
}

struct HeldViews {
    LobbyPresence lobby;
    UserList friends;
};

void readViews(const PresenceStore &store, HeldViews &held)
{
    held.lobby = store.lobby();
    held.friends = store.users();
    benchmark::DoNotOptimize(held.lobby.users.size());
    benchmark::DoNotOptimize(held.friends.size());
}

void BM_PresenceState(benchmark::State &state)
{
    const int users = int(state.range(0));
    const PhoenixMessage message = presenceState(users);
    HeldViews held;
    for (auto _ : state) {
        PresenceStore store;
        store.setCurrentUserId(userId(users / 2));
        store.replaceEntries(PresenceParser::parseStateEntries(message.payload()));
        readViews(store, held);
    }
    state.SetItemsProcessed(state.iterations() * users);
}
BENCHMARK(BM_PresenceState)->Arg(100)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

// The same from the frame's text, as it arrives on the socket.
void BM_PresenceStateFromText(benchmark::State &state)
{
    const int users = int(state.range(0));
    const QByteArray text = presenceState(users).encode();
    HeldViews held;
    for (auto _ : state) {
        const PhoenixMessage message = PhoenixMessage::decode(text);
        PresenceStore store;
        store.setCurrentUserId(userId(users / 2));
        store.replaceEntries(PresenceParser::parseStateEntries(message.payload()));
        readViews(store, held);
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_PresenceStateFromText)->Arg(100)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMillisecond);

// One diff per iteration, cycling through the 1,000 prepared ones.
void BM_OneUserDiff(benchmark::State &state)
{
    const int users = int(state.range(0));
    const std::vector<PhoenixMessage> diffs = oneUserDiffs(users);
    PresenceStore store;
    store.setCurrentUserId(userId(users / 2));
    store.replaceEntries(PresenceParser::parseStateEntries(presenceState(users).payload()));
    HeldViews held;
    readViews(store, held);

    std::size_t next = 0;
    for (auto _ : state) {
        const PhoenixMessage &message = diffs[next];
        next = next + 1 == diffs.size() ? 0 : next + 1;
        store.apply(PresenceParser::parseDiff(message.payload()));
        readViews(store, held);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OneUserDiff)->Arg(100)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMicrosecond);

// The same from the frames' text.
void BM_OneUserDiffFromText(benchmark::State &state)
{
    const int users = int(state.range(0));
    std::vector<QByteArray> texts;
    for (const PhoenixMessage &message : oneUserDiffs(users))
        texts.push_back(message.encode());
    PresenceStore store;
    store.setCurrentUserId(userId(users / 2));
    store.replaceEntries(PresenceParser::parseStateEntries(presenceState(users).payload()));
    HeldViews held;
    readViews(store, held);

    std::size_t next = 0;
    for (auto _ : state) {
        const PhoenixMessage message = PhoenixMessage::decode(texts[next]);
        next = next + 1 == texts.size() ? 0 : next + 1;
        store.apply(PresenceParser::parseDiff(message.payload()));
        readViews(store, held);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OneUserDiffFromText)->Arg(100)->Arg(1'000)->Arg(10'000)->Unit(benchmark::kMicrosecond);

// The two halves of BM_PresenceState on their own: reading the payload, and taking the
// read records into a store with its views.
void BM_PresenceStateReadOnly(benchmark::State &state)
{
    const PhoenixMessage message = presenceState(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(PresenceParser::parseStateEntries(message.payload()));
}
BENCHMARK(BM_PresenceStateReadOnly)->Arg(10'000)->Unit(benchmark::kMillisecond);

void BM_PresenceStateStoreOnly(benchmark::State &state)
{
    const int users = int(state.range(0));
    const PresenceEntryMap entries = PresenceParser::parseStateEntries(presenceState(users).payload());
    HeldViews held;
    for (auto _ : state) {
        state.PauseTiming();
        PresenceEntryMap copy = entries;
        copy.detach();
        state.ResumeTiming();
        PresenceStore store;
        store.setCurrentUserId(userId(users / 2));
        store.replaceEntries(std::move(copy));
        readViews(store, held);
    }
}
BENCHMARK(BM_PresenceStateStoreOnly)->Arg(10'000)->Unit(benchmark::kMillisecond);

// At and beyond PresenceBounds: each step is one frame as the socket takes it on the main
// thread, from its text to the views observers hold, and none may take much over 100 ms.
// The lobby at the bounds: kMaxPeople people with two records each (kMaxRecords).

constexpr int kBoundPeople = int(PresenceBounds::kMaxPeople);
constexpr int kBoundRecordsEach = int(PresenceBounds::kMaxRecords / PresenceBounds::kMaxPeople);

PresenceStore storeAtTheBounds()
{
    PresenceStore store;
    store.setCurrentUserId(userId(kBoundPeople / 2));
    store.replaceEntries(PresenceParser::parseStateEntries(presenceMap(kBoundPeople, kBoundRecordsEach)));
    return store;
}

// A "presence_state" at the bounds, read straight from its text.
void BM_PictureAtTheBounds(benchmark::State &state)
{
    const QByteArray text = presenceState(kBoundPeople, kBoundRecordsEach).encode();
    PresenceStore store = storeAtTheBounds();
    HeldViews held;
    readViews(store, held);
    for (auto _ : state) {
        const PhoenixMessage message = PhoenixMessage::decode(text);
        store.replaceEntries(*message.takePresenceState());
        readViews(store, held);
        store.takeReplaced().reset();
    }
    state.counters["frame_mib"] = double(text.size()) / (1 << 20);
}
BENCHMARK(BM_PictureAtTheBounds)->Unit(benchmark::kMillisecond)->UseRealTime();

// A "sync" reply at the bounds: a reply is read as a generic tree, then its "state".
void BM_SyncReplyAtTheBounds(benchmark::State &state)
{
    const QByteArray text =
        PhoenixMessage(
            QStringLiteral("1"), QStringLiteral("9"), QStringLiteral("lobby:general"), QStringLiteral("phx_reply"),
            Object{{"status", "ok"}, {"response", Object{{"state", presenceMap(kBoundPeople, kBoundRecordsEach)}}}})
            .encode();
    PresenceStore store = storeAtTheBounds();
    HeldViews held;
    readViews(store, held);
    for (auto _ : state) {
        const PhoenixMessage message = PhoenixMessage::decode(text);
        if (message.payloadHead()["status"].toString() != QStringLiteral("ok"))
            state.SkipWithError("no status");
        store.replaceEntries(*message.takePresenceState());
        readViews(store, held);
        store.takeReplaced().reset();
    }
    state.counters["frame_mib"] = double(text.size()) / (1 << 20);
}
BENCHMARK(BM_SyncReplyAtTheBounds)->Unit(benchmark::kMillisecond)->UseRealTime();

// The largest "presence_diff": every person's record replaced (as a flush after a
// reconnect may), kMaxRecords between its joins and leaves, applied to a lobby of
// kMaxPeople alternately with the one that puts the records back.
void BM_DiffOfTheWholeLobby(benchmark::State &state)
{
    std::vector<QByteArray> texts;
    for (int variant : {0, 1}) {
        texts.push_back(frame(QStringLiteral("presence_diff"),
                              Object{{"joins", presenceMap(kBoundPeople, 1, 1 - variant)},
                                     {"leaves", presenceMap(kBoundPeople, 1, variant)}})
                            .encode());
    }
    PresenceStore store;
    store.setCurrentUserId(userId(kBoundPeople / 2));
    store.replaceEntries(PresenceParser::parseStateEntries(presenceMap(kBoundPeople)));
    HeldViews held;
    readViews(store, held);
    std::size_t next = 0;
    for (auto _ : state) {
        const PhoenixMessage message = PhoenixMessage::decode(texts[next]);
        next = 1 - next;
        store.apply(*message.takePresenceDiff());
        readViews(store, held);
        store.takeReplaced().reset();
    }
    state.counters["frame_mib"] = double(texts[0].size()) / (1 << 20);
}
BENCHMARK(BM_DiffOfTheWholeLobby)->Unit(benchmark::kMillisecond)->UseRealTime();

// Frames far beyond the bounds (150,000 people of one short record each, 9 MiB) are
// refused: what they cost is the parse of their text. With an integer beyond 64 bits in
// it the frame reader leaves the frame to the generic reader, which builds the whole tree
// before the bound refuses it: that is the frame cap's cost, not presence's.
void BM_RefusedFrame(benchmark::State &state)
{
    const int kind = int(state.range(0)); // 0 picture, 1 diff, 2 picture with a huge integer
    Object people;
    for (int i = 0; i < 150'000; ++i)
        people.emplace(userId(i),
                       Object{{"metas",
                               Array{Object{{"phx_ref", QStringLiteral("F%1").arg(i)},
                                            {"name", QStringLiteral("User %1").arg(i)}}}}});
    QByteArray text = kind == 1 ? frame(QStringLiteral("presence_diff"), Object{{"joins", people}}).encode()
                                : frame(QStringLiteral("presence_state"), people).encode();
    if (kind == 2)
        text.insert(text.indexOf("\"phx_ref\""), "\"n\":123456789012345678901234567890,");
    for (auto _ : state) {
        const PhoenixMessage message = PhoenixMessage::decode(text);
        PresenceCuts cuts = message.presenceCuts();
        if (kind == 2)
            PresenceParser::parseEntries(message.payloadValue(), &cuts);
        if (!cuts.refused)
            state.SkipWithError("not refused");
    }
    state.counters["frame_mib"] = double(text.size()) / (1 << 20);
}
BENCHMARK(BM_RefusedFrame)->Arg(0)->Arg(1)->Arg(2)->ArgName("kind")->Unit(benchmark::kMillisecond)->UseRealTime();

// A "presence_diff" in which one friend of a lobby of 1,000 comes back with a name (kind
// 0) or a task label (kind 1) of 10 MiB: from the frame's text through the store to the
// friends list's model, which an open dropdown's rows read. A diff that puts the friend
// back as before follows each, untimed, so every timed diff changes the lobby. The
// application reads a frame that large on its reading thread: `main_thread_ms` is the
// rest, the part its main thread takes.
void BM_DiffWithAHugeText(benchmark::State &state)
{
    const bool label = state.range(0) == 1;
    constexpr int kUsers = 1000;
    constexpr int kFriend = 7; // focusing, and following another person's session
    const QString huge(10 << 20, u'n');
    Object meta = metaObject(kFriend, 0);
    if (label) {
        Object pomo = *meta.at(QStringLiteral("pomo")).asObject();
        pomo.insert_or_assign(QStringLiteral("task_label"), huge);
        meta.insert_or_assign(QStringLiteral("pomo"), AnyCodable(std::move(pomo)));
    } else {
        meta.insert_or_assign(QStringLiteral("name"), huge);
    }
    const Object plain{{"metas", Array{metaObject(kFriend, 0)}}};
    const Object large{{"metas", Array{meta}}};
    const QByteArray arrives =
        frame(QStringLiteral("presence_diff"),
              Object{{"joins", Object{{userId(kFriend), large}}}, {"leaves", Object{{userId(kFriend), plain}}}})
            .encode();
    const QByteArray goes =
        frame(QStringLiteral("presence_diff"),
              Object{{"joins", Object{{userId(kFriend), plain}}}, {"leaves", Object{{userId(kFriend), large}}}})
            .encode();

    PresenceStore store;
    store.setCurrentUserId(userId(kUsers / 2));
    store.replaceEntries(PresenceParser::parseStateEntries(presenceMap(kUsers)));
    HeldViews held;
    readViews(store, held);
    // The lobby's clock: the friends' pomos are running.
    ContactsViewModel friends([] { return kBase.addSecs(60); });
    friends.presenceDidUpdate(held.friends, true);
    qsizetype longest = 0;
    std::chrono::nanoseconds mainThread{0};
    for (auto _ : state) {
        const PhoenixMessage message = PhoenixMessage::decode(arrives);
        const auto read = std::chrono::steady_clock::now();
        store.apply(*message.takePresenceDiff());
        readViews(store, held);
        friends.presenceDidUpdate(held.friends, true);
        mainThread += std::chrono::steady_clock::now() - read;
        state.PauseTiming();
        for (const Contact &contact : friends.friends()) {
            longest = std::max({longest, contact.name.size(),
                                contact.currentPomo ? contact.currentPomo->activity.size() : qsizetype(0)});
        }
        const PhoenixMessage back = PhoenixMessage::decode(goes);
        store.apply(*back.takePresenceDiff());
        readViews(store, held);
        friends.presenceDidUpdate(held.friends, true);
        store.takeReplaced().reset();
        state.ResumeTiming();
    }
    state.counters["frame_mib"] = double(arrives.size()) / (1 << 20);
    state.counters["main_thread_ms"] = std::chrono::duration<double, std::milli>(mainThread).count()
        / double(std::max<int64_t>(state.iterations(), 1));
    // What the friends list held of the text: 10 Mi units as received, 100 or 200 cut.
    state.counters["longest_text_units"] = double(longest);
}
BENCHMARK(BM_DiffWithAHugeText)->Arg(0)->Arg(1)->ArgName("label")->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();

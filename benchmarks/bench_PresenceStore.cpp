// Taking in the lobby's presence: a whole "presence_state" of 100, 1,000 and 10,000
// people, and one-person "presence_diff"s into a lobby of each size. Each step runs
// what the socket runs (read the payload, merge it into the store) and builds the views
// an observer reads (the lobby and the friends), while the previous views stay held,
// as observers hold them.

#include "Networking/Channel/InternetDateTime.h"
#include "Networking/Channel/PhoenixMessage.h"
#include "Networking/Presence/PresenceParser.h"
#include "Networking/Presence/PresenceStore.h"

#include <benchmark/benchmark.h>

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

// One person, varied the way a real lobby is: most focusing, some following another
// person's session, some on a break or away, some in pods, some with privacy. A new
// `variant` is a new record (new ref, new task label); odd variants of every tenth
// person also change the name, so their row moves.
Object userObject(int index, int variant = 0)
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
        meta.emplace("pod_members", Array{Object{{"user_id", id + 1}, {"ready", "ready"}},
                                          Object{{"user_id", QString::number(id + 2)}, {"ready", "sit_out"}}});
        meta.emplace("pod_host_id", id);
    }
    Object user{{"metas", Array{std::move(meta)}}};
    if (index % 5 == 0)
        user.emplace("privacy", Object{{"appear_offline", false}, {"hidden_from", Array{id + 3, QString::number(id + 4)}}});
    return user;
}

PhoenixMessage frame(const QString &event, Object payload)
{
    return PhoenixMessage(QStringLiteral("1"), std::nullopt, QStringLiteral("lobby:general"), event, std::move(payload));
}

PhoenixMessage presenceState(int users)
{
    Object payload;
    for (int i = 0; i < users; ++i)
        payload.emplace(userId(i), userObject(i));
    return frame(QStringLiteral("presence_state"), std::move(payload));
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
        diffs.push_back(frame(QStringLiteral("presence_diff"),
                              Object{{"joins", std::move(joins)}, {"leaves", std::move(leaves)}}));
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

} // namespace

BENCHMARK_MAIN();

// Reading and writing channel frames: the small frames of every heartbeat and push, and
// one "presence_state" of 10,000 users, the largest frame the lobby sends.

#include "Networking/Channel/PhoenixMessage.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

namespace {

using Array = AnyCodable::Array;
using Object = AnyCodable::Object;

// A Phoenix frame is a five-slot array: join ref, message ref, topic, event, payload. The
// constructor calls below pass their arguments in the same order.
const QByteArray kHeartbeatReply = R"([null,"12","phoenix","phx_reply",{"status":"ok","response":{}}])";
// Adjacent raw literals are joined without a newline or space between them, so this is one compact
// frame and its size() counts only frame bytes.
const QByteArray kPushReply =
    R"(["1","57","lobby:general","phx_reply",{"status":"ok","response":{"pomo":{"id":456789,)"
    R"("started_at":"2024-05-01T10:00:00.123Z","ends_at":"2024-05-01T10:25:00Z","task_label":"Write the report"},)"
    R"("pod_host_id":1000124}}])";

// The hour stays at 10 and the minute wraps, so the text is well formed for any non-negative
// minute: 5 gives 10:05 and 65 also gives 10:05.
QString timestamp(int minute, bool fraction)
{
    return QStringLiteral("2024-05-01T10:%1:00%2Z")
        .arg(minute % 60, 2, 10, QLatin1Char('0'))
        .arg(fraction ? QStringLiteral(".123") : QString());
}

// One user object of a presence map, varied the way a real lobby is: most people
// focusing, some on a break or away, some following another person's session, some
// in pods, a few with privacy settings.
AnyCodable presenceUser(int index)
{
    const qint64 id = 1'000'000 + index;
    // The divisors 3, 7 and 11 share no factor, so over a large lobby the flags meet in every
    // combination. Index 7 is focusing and following, index 11 focusing and away, index 33 away
    // and on a break.
    const bool focusing = index % 3 != 0;
    const bool follower = index % 7 == 0;
    const bool away = index % 11 == 0;

    // Stays default-constructed for those not focusing; the "pomo" key is still written below, so
    // each record has the same set of keys.
    AnyCodable pomo;
    if (focusing) {
        // Following shows only inside a session: index 7 points at pomo 400006 of user "1000006",
        // while index 21 is a follower by number but has no pomo to carry it.
        pomo = Object{{"id", 400'000 + index},
                      {"started_at", timestamp(index, index % 2 == 0)},
                      {"ends_at", timestamp(index + 25, false)},
                      {"task_label", QStringLiteral("Task %1: write the quarterly report").arg(index)},
                      {"master_pomo_id", follower ? AnyCodable(400'000 + index - 1) : AnyCodable()},
                      {"master_user_id", follower ? AnyCodable(QString::number(id - 1)) : AnyCodable()},
                      {"master_name", follower ? AnyCodable(QStringLiteral("User %1").arg(index - 1)) : AnyCodable()}};
    }
    // The two members give their ids in different JSON types, a number and a string, so the frame
    // holds both. Index 4 lists 1000005 and "1000006" and names itself, 1000004, as host.
    Array podMembers;
    if (index % 4 == 0) {
        podMembers = {Object{{"user_id", id + 1}, {"ready", "ready"}},
                      Object{{"user_id", QString::number(id + 2)}, {"ready", "sit_out"}}};
    }
    // Away wins over focusing in "status", yet the pomo stays: index 11 reads "away" and still
    // carries its session.
    Object meta{{"phx_ref", QStringLiteral("F7zq%1AbCdEf").arg(index)},
                {"name", QStringLiteral("User %1").arg(index)},
                {"email", QStringLiteral("user%1@example.com").arg(index)},
                {"status", away ? "away" : (focusing ? "focusing" : "online")},
                {"online", true},
                {"pomo", pomo},
                {"away_since", away ? AnyCodable(timestamp(index, true)) : AnyCodable()},
                {"break_ends_at", !focusing ? AnyCodable(timestamp(index + 5, false)) : AnyCodable()},
                {"pod_members", podMembers},
                {"pod_host_id", podMembers.empty() ? AnyCodable() : AnyCodable(id)}};
    Object user{{"metas", Array{meta}}};
    // Four people in five have no "privacy" key at all, rather than an empty one.
    if (index % 5 == 0)
        user.emplace("privacy",
                     Object{{"appear_offline", false}, {"hidden_from", Array{id + 3, QString::number(id + 4)}}});
    return user;
}

// Builds the same message for the same count, which lets the decode, baseline and encode
// benchmarks below be compared. Keys run from "1000000" upwards without repeats, so the payload
// holds exactly `users` entries.
PhoenixMessage presenceState(int users)
{
    Object payload;
    for (int i = 0; i < users; ++i)
        payload.emplace(QString::number(1'000'000 + i), presenceUser(i));
    return PhoenixMessage(QStringLiteral("1"), std::nullopt, QStringLiteral("lobby:general"),
                          QStringLiteral("presence_state"), std::move(payload));
}

// The decoded temporary dies at the end of each pass, so the time includes freeing it as well as
// reading the frame.
void BM_DecodeHeartbeatReply(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(PhoenixMessage::decode(kHeartbeatReply));
    state.SetBytesProcessed(state.iterations() * kHeartbeatReply.size());
}
BENCHMARK(BM_DecodeHeartbeatReply);

void BM_DecodePushReply(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(PhoenixMessage::decode(kPushReply));
    state.SetBytesProcessed(state.iterations() * kPushReply.size());
}
BENCHMARK(BM_DecodePushReply);

void BM_DecodeTextFrame(benchmark::State &state)
{
    // Converted to UTF-16 before the loop, so only decodeText is timed, on the same frame as
    // BM_DecodePushReply.
    const QString text = QString::fromUtf8(kPushReply);
    for (auto _ : state)
        benchmark::DoNotOptimize(PhoenixMessage::decodeText(text));
}
BENCHMARK(BM_DecodeTextFrame);

void BM_EncodeHeartbeat(benchmark::State &state)
{
    const PhoenixMessage heartbeat(std::nullopt, QStringLiteral("12"), QStringLiteral("phoenix"),
                                   QStringLiteral("heartbeat"));
    for (auto _ : state)
        benchmark::DoNotOptimize(heartbeat.encode());
}
BENCHMARK(BM_EncodeHeartbeat);

void BM_EncodePush(benchmark::State &state)
{
    const PhoenixMessage push(QStringLiteral("1"), QStringLiteral("58"), QStringLiteral("lobby:general"),
                              QStringLiteral("video_signal"),
                              {{"to", 1000124},
                               {"kind", "candidate"},
                               {"candidate",
                                Object{{"candidate", "candidate:1 1 udp 2122260223 192.168.1.2 54321 typ host"},
                                       {"sdpMid", "0"},
                                       {"sdpMLineIndex", 0}}}});
    for (auto _ : state)
        benchmark::DoNotOptimize(push.encode());
}
BENCHMARK(BM_EncodePush);

void BM_DecodePresenceState(benchmark::State &state)
{
    // Building and encoding the lobby happens before the loop and is not timed.
    const QByteArray frame = presenceState(static_cast<int>(state.range(0))).encode();
    for (auto _ : state)
        benchmark::DoNotOptimize(PhoenixMessage::decode(frame));
    state.SetBytesProcessed(state.iterations() * frame.size());
    state.counters["frame_bytes"] = static_cast<double>(frame.size());
}
BENCHMARK(BM_DecodePresenceState)->Arg(10'000)->Unit(benchmark::kMillisecond);

// The JSON library's own document parse of the same frame, as a floor for the above.
void BM_ParsePresenceStateLibraryBaseline(benchmark::State &state)
{
    const QByteArray frame = presenceState(static_cast<int>(state.range(0))).encode();
    for (auto _ : state)
        benchmark::DoNotOptimize(nlohmann::json::parse(frame.begin(), frame.end()));
    state.SetBytesProcessed(state.iterations() * frame.size());
}
BENCHMARK(BM_ParsePresenceStateLibraryBaseline)->Arg(10'000)->Unit(benchmark::kMillisecond);

void BM_EncodePresenceState(benchmark::State &state)
{
    const PhoenixMessage message = presenceState(static_cast<int>(state.range(0)));
    // The size is known only after an encode, so the loop records it for the throughput figure;
    // the message never changes, so the last size stands for each pass.
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QByteArray frame = message.encode();
        bytes = frame.size();
        benchmark::DoNotOptimize(frame);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_EncodePresenceState)->Arg(10'000)->Unit(benchmark::kMillisecond);

} // namespace

// Expands to main(), so it must stay outside the unnamed namespace, where main would not be the
// program's entry point.
BENCHMARK_MAIN();

#pragma once

#include <QtGlobal>

#include <optional>

// How much presence the application takes in. A user's lobby is their friends, and the
// people who follow a friend's session; networks that cap friendships cap them at a few
// thousand, and the application is measured and tuned for a lobby of ten thousand
// (benchmarks/bench_PresenceStore). Beyond these bounds a picture or a diff is no real
// lobby: without them one frame under the 16 MiB cap (150,000 people) held the main
// thread for seconds and half a gigabyte.
namespace PresenceBounds {

// People in a picture, in one side of a diff, and in the lobby as the store holds it.
inline constexpr qsizetype kMaxPeople = 10'000;
// Records of one person: one per device or tab they are signed in on. Only the newest
// are kept; the older ones would never speak for the person anyway while newer ones are
// there.
inline constexpr qsizetype kMaxRecordsPerPerson = 16;
// Records in a picture, in one side of a diff, and in the store: two a person at the
// people bound.
inline constexpr qsizetype kMaxRecords = 20'000;
// Records of the diffs kept while a "sync" reply is awaited (each diff counts at least
// one). A real lobby changes by a handful of records a second; the sync's reply comes
// within its time-out of ten seconds.
inline constexpr qsizetype kMaxBufferedRecords = 20'000;
// Ids (of users, pomos, hosts, pod members, people hidden from) and records' refs, in
// UTF-16 units: the bound the video messages hold member ids to. The service's ids and
// refs are short (a 64-bit integer has at most 20 digits); a longer text is none, or
// every record and diff could carry megabytes the store keeps for as long as its owner
// stays.
inline constexpr qsizetype kMaxIdLength = 64;

} // namespace PresenceBounds

// What a reading of presence left out to stay within PresenceBounds.
struct PresenceCuts {
    enum class Refusal { People, Records };

    // The whole picture or diff was refused: more people or records than the bounds allow.
    std::optional<Refusal> refused;
    // People whose oldest records beyond kMaxRecordsPerPerson were left out.
    qsizetype trimmedPeople = 0;

    friend bool operator==(const PresenceCuts &, const PresenceCuts &) = default;
};

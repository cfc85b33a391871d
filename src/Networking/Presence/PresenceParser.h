#pragma once

#include "Networking/Wire/AnyCodable.h"
#include "Networking/Presence/PresenceBounds.h"
#include "Networking/Presence/PresenceDiff.h"
#include "Networking/Presence/PresenceEntry.h"
#include "Models/PresenceState.h"

#include <QDateTime>
#include <QString>

#include <optional>

// Readers of the presence JSON of the lobby channel, from the generic tree (the payloads
// that come as a part of another reply). "presence_state" and "presence_diff" frames are
// read straight from their text by PresenceFrameReader, under the same rules
// (PresenceReading). Lenient by design: a field that is
// missing or of the wrong JSON kind takes its default and never fails the message.
// Only a user without a usable "metas" list is left out, a pod member without a usable
// "user_id" is dropped, and unusable "hidden_from" elements are skipped, so one bad
// record never costs anyone else theirs.
class PresenceParser {
public:
    PresenceParser() = delete;

    // The payload of "presence_state": user id -> user object.
    static PresenceEntryMap parseStateEntries(const AnyCodable::Object &payload, PresenceCuts *cuts = nullptr);
    // A presence map held as one value: the "state" of a sync reply, "joins" or
    // "leaves" of a diff. Anything but an object reads as an empty map.
    static PresenceEntryMap parseEntries(const AnyCodable &presenceMap, PresenceCuts *cuts = nullptr);
    // The payload of "presence_diff"; a missing or non-object side is empty.
    static PresenceDiff parseDiff(const AnyCodable::Object &payload, PresenceCuts *cuts = nullptr);
    static PresenceDiff parseDiff(const AnyCodable &payload, PresenceCuts *cuts = nullptr);
    // A pomo object (a record's "pomo", "own_pomo", a push reply's "pomo") as a presence
    // state with the given status word; online, no break, no pod.
    static PresenceState parsePomo(const AnyCodable &pomo, const QString &status);
    // The "pod_host_id" of a reply object, as an id.
    static std::optional<QString> parsePodHostId(const AnyCodable &reply);
    // Reads the "privacy" object of a presence user. Nothing unless it is an object with
    // a boolean "appear_offline"; "hidden_from" keeps integer and string elements as id
    // text and skips the rest.
    static std::optional<PresencePrivacy> parsePrivacy(const AnyCodable &payload);

    // An id: a JSON string as it is (even empty) up to PresenceBounds::kMaxIdLength, a
    // JSON integer as decimal text; every other kind is no id.
    static std::optional<QString> parseID(const AnyCodable &value);
};

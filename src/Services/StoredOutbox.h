#pragma once

#include "Networking/Wire/AnyCodable.h"
#include "Services/SessionOutboxEvent.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QList>

#include <optional>
#include <vector>

// The outbox's queue as one UTF-8 JSON document:
//
//   {"version": 1, "events": [{"start": {"_0": {"clientID": "8F0C…", "startedAt": 762000000.5,
//                                               "durationSeconds": 1500, "taskLabel": "Write"}}}, …]}
//
// Each event is an object with one key naming its case ("start", "end", "outcome") whose
// value holds the case's value under "_0"; a pomo reference is {"client": {"_0": UUID}} or
// {"server": {"_0": id}}. UUIDs are upper-case text, times are seconds since
// 2001-01-01 00:00:00 UTC, absent optional values are left out.
//
// Reading is tolerant: an event that cannot be read is dropped on its own and costs the
// others nothing; the version is not checked.
class StoredOutbox {
public:
    StoredOutbox() = delete;

    static constexpr qint64 kVersion = 1;

    // The longest text of one event as encode() writes it: a start with a task label at its
    // longest in bytes (PomoManager::normalisedTaskLabel), 119 control characters, each a
    // character of its own written as a six-byte escape (\u0001), and one character of the other
    // 1,801 UTF-16 units, three bytes each (a letter under combining marks of U+20D0 and up):
    // 6,117 bytes. With a duration of 20 characters (the lowest 64-bit integer), a time of 19
    // (seventeen digits, a point and a sign: no instant a date holds needs more), its id, the
    // names and JSON's punctuation, 6,271 bytes; an end or an answer names at most an id of 64
    // units from presence, and is far shorter.
    static constexpr qsizetype kLongestEvent = 6'271;

    // The document of the whole queue, oldest event first. Throws JsonCodingError for a
    // time that cannot be written (an invalid date).
    static QByteArray encode(const QList<SessionOutboxEvent> &events);

    // An event with its text in the document.
    struct EncodedEvent {
        SessionOutboxEvent event;
        QByteArray text;
    };
    // The same document, written from the texts of events encoded last time where they
    // are still queued (looked for in order, a few places ahead), so a change to a long
    // queue encodes only what is new. `previous` becomes this queue's events and texts.
    static QByteArray encode(const QList<SessionOutboxEvent> &events, std::vector<EncodedEvent> &previous);
    // How far past the last reused event a queued event is looked for: removals of up to
    // this many events in a row keep the texts after them.
    static constexpr std::size_t kReuseWindow = 16;

    // The elements of a stored document, each read on its own: nothing where an element
    // is not an event. Tries the envelope first, then a bare array of events. Throws
    // (JsonCodingError: not JSON; StoredOutboxError: JSON of another shape) the failure
    // of the bare-array reading when neither fits.
    static std::vector<std::optional<SessionOutboxEvent>> decodeLossy(QByteArrayView blob);

    // One event; throws StoredOutboxError when it is not one.
    static SessionOutboxEvent decodeEvent(const AnyCodable &element);
    static AnyCodable encodeEvent(const SessionOutboxEvent &event);

    // Times as seconds since 2001-01-01 00:00:00 UTC, kept to the millisecond.
    static double referenceSeconds(const QDateTime &instant);
    static std::optional<QDateTime> fromReferenceSeconds(double seconds);

    // The canonical 36-character form in upper case; read back in either case.
    static QString storedUuid(const QUuid &uuid);
    static std::optional<QUuid> parseUuid(const QString &text);
};

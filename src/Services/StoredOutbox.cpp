/*
 * Writes the queue as JSON and reads it back. Writing passes events through encodeEvent, which
 * wraps the fields under the case name; the overload taking `previous` reuses the text of
 * unchanged events and builds the envelope by hand, so it has to follow the layout of the plain
 * overload. Reading parses the document once, finds the array of events and runs decodeEvent on
 * its elements. The reading helpers report a bad value by throwing StoredOutboxError, which
 * decodeLossy turns into an empty slot for that element alone. A failure while writing is not
 * contained that way and ends the whole encode.
 */
#include "Services/StoredOutbox.h"

#include "Networking/Wire/JsonCodingError.h"
#include "Services/StoredOutboxError.h"

#include <algorithm>
#include <cmath>

namespace {

using Object = AnyCodable::Object;

// 2001-01-01 00:00:00 UTC in milliseconds since 1970.
constexpr qint64 kReferenceEpochMs = 978'307'200'000;
// Beyond this QDateTime cannot hold the instant (and no real event is anywhere near).
constexpr double kLargestReferenceMs = 8.64e15;

// These names are part of the stored format, for reading as well as writing: with one renamed,
// events saved under the old name no longer decode.
const QString kVersionKey = QStringLiteral("version");
const QString kEventsKey = QStringLiteral("events");
const QString kValueKey = QStringLiteral("_0");
const QString kStart = QStringLiteral("start");
const QString kEnd = QStringLiteral("end");
const QString kOutcome = QStringLiteral("outcome");
const QString kClient = QStringLiteral("client");
const QString kServer = QStringLiteral("server");

// Marked noreturn so that callers such as integerOf can end with this call and need no return
// value after it.
[[noreturn]] void invalid(const QString &description)
{
    throw StoredOutboxError(StoredOutboxError::Reason::InvalidEvent, description);
}

const Object &objectOf(const AnyCodable &value, const QString &what)
{
    const Object *object = value.asObject();
    if (!object)
        invalid(what + QStringLiteral(" is not an object"));
    return *object;
}

// A stored null counts as missing here too. The result refers into `object`, which has to outlive
// it.
const AnyCodable &required(const Object &object, const QString &key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->second.isNull())
        invalid(QStringLiteral("no value for \"%1\"").arg(key));
    return it->second;
}

// A missing key and a null both mean "absent", as for any optional read.
const AnyCodable *optional(const Object &object, const QString &key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->second.isNull())
        return nullptr;
    return &it->second;
}

QString stringOf(const AnyCodable &value, const QString &key)
{
    const auto text = value.toString();
    if (!text)
        invalid(QStringLiteral("\"%1\" is not a string").arg(key));
    return *text;
}

// Accepts 1500 and 1500.0 alike, while 1500.5 gives nothing.
std::optional<qint64> wholeNumber(const AnyCodable &value)
{
    if (const auto integer = value.toInt64())
        return *integer;
    // A writer that put a whole number as a double still meant the number.
    if (const auto number = value.toDouble()) {
        // The bound lies just under the largest qint64, about 9.22e18: converting a double beyond
        // that range is undefined behaviour, so the check has to come before the cast.
        if (std::isfinite(*number) && std::trunc(*number) == *number && std::abs(*number) < 9.2e18)
            return qint64(*number);
    }
    return std::nullopt;
}

qint64 integerOf(const AnyCodable &value, const QString &key)
{
    if (const auto integer = wholeNumber(value))
        return *integer;
    invalid(QStringLiteral("\"%1\" is not an integer").arg(key));
}

bool boolOf(const AnyCodable &value, const QString &key)
{
    const auto flag = value.toBool();
    if (!flag)
        invalid(QStringLiteral("\"%1\" is not a boolean").arg(key));
    return *flag;
}

QUuid uuidOf(const AnyCodable &value, const QString &key)
{
    const auto uuid = StoredOutbox::parseUuid(stringOf(value, key));
    if (!uuid)
        invalid(QStringLiteral("\"%1\" is not a UUID").arg(key));
    return *uuid;
}

// A value that is not a number and a number outside the accepted range fail with the same error.
QDateTime timeOf(const AnyCodable &value, const QString &key)
{
    const auto seconds = value.toNumber();
    const auto instant = seconds ? StoredOutbox::fromReferenceSeconds(*seconds) : std::nullopt;
    if (!instant)
        invalid(QStringLiteral("\"%1\" is not a time").arg(key));
    return *instant;
}

// Only a missing key or a null gives nothing. A value that is present but is not a time still
// throws, and so costs the whole event.
std::optional<QDateTime> optionalTime(const Object &object, const QString &key)
{
    if (const AnyCodable *value = optional(object, key))
        return timeOf(*value, key);
    return std::nullopt;
}

std::optional<QString> optionalString(const Object &object, const QString &key)
{
    if (const AnyCodable *value = optional(object, key))
        return stringOf(*value, key);
    return std::nullopt;
}

// An enumeration case as {"<case>": {"_0": value}}: exactly one of the known case names,
// other keys ignored.
std::pair<QString, const AnyCodable *> caseOf(const AnyCodable &element, const QStringList &cases, const QString &what)
{
    // The returned pointer leads into `element`, so the caller has to keep that alive while it
    // uses the value.
    const Object &object = objectOf(element, what);
    const AnyCodable *found = nullptr;
    QString name;
    int count = 0;
    for (const QString &candidate : cases) {
        const auto it = object.find(candidate);
        if (it == object.end())
            continue;
        ++count;
        name = candidate;
        found = &it->second;
    }
    // An object with both "start" and "end" counts two and one with neither counts zero; both are
    // refused, since neither says which event is meant.
    if (count != 1)
        invalid(QStringLiteral("Invalid number of keys found, expected one."));
    const Object &wrapper = objectOf(*found, name);
    // Only the presence of "_0" is checked. Whether its value has the right type is left to the
    // caller.
    const auto value = wrapper.find(kValueKey);
    if (value == wrapper.end())
        invalid(QStringLiteral("no value for \"_0\" of \"%1\"").arg(name));
    return {name, &value->second};
}

AnyCodable wrapCase(const QString &name, AnyCodable value)
{
    return Object{{name, Object{{kValueKey, std::move(value)}}}};
}

AnyCodable encodeTime(const QDateTime &instant)
{
    // Checked before the conversion because referenceSeconds does plain arithmetic and has no way
    // to report an invalid date; it would yield a number that reads back as a real time.
    if (!instant.isValid())
        throw JsonCodingError(JsonCodingError::Reason::NonFiniteNumber, QStringLiteral("an invalid date"));
    return StoredOutbox::referenceSeconds(instant);
}

SessionOutboxPomoRef decodePomoRef(const AnyCodable &element)
{
    const auto [name, value] = caseOf(element, {kClient, kServer}, QStringLiteral("pomo"));
    if (name == kClient)
        return SessionOutboxPomoRef::client(uuidOf(*value, kClient));
    return SessionOutboxPomoRef::server(stringOf(*value, kServer));
}

} // namespace

QByteArray StoredOutbox::encode(const QList<SessionOutboxEvent> &events)
{
    AnyCodable::Array stored;
    stored.reserve(std::size_t(events.size()));
    for (const SessionOutboxEvent &event : events)
        stored.push_back(encodeEvent(event));
    return AnyCodable(Object{{kVersionKey, kVersion}, {kEventsKey, std::move(stored)}}).encode();
}

// Builds the new list beside the old one and walks both in queue order. With A, B, C, D encoded
// last time and C, D, E queued now, C is found at index 2 and D at index 3; the search for E then
// starts at the end of the old list, so only E is encoded.
QByteArray StoredOutbox::encode(const QList<SessionOutboxEvent> &events, std::vector<EncodedEvent> &previous)
{
    std::vector<EncodedEvent> current;
    current.reserve(std::size_t(events.size()));
    qsizetype textBytes = 0;
    std::size_t next = 0;
    for (const SessionOutboxEvent &event : events) {
        const std::size_t end = std::min(previous.size(), next + kReuseWindow);
        std::size_t found = next;
        // Compares whole events, not ids: an answer whose heldUntil has changed is not equal to
        // its earlier self and gets a fresh text.
        while (found < end && !(previous[found].event == event))
            ++found;
        if (found < end) {
            // Copied, not moved: if a later event cannot be written, `previous` stays whole.
            current.push_back(previous[found]);
            next = found + 1;
        } else {
            // `next` stays where it was after a miss, so a new event in the middle of the queue
            // does not use up old entries that later events can still match.
            current.push_back(EncodedEvent{event, encodeEvent(event).encode()});
        }
        // The extra byte is for the comma between events.
        textBytes += current.back().text.size() + 1;
    }

    // As the generic writer lays out the envelope: members in key order, no spaces.
    QByteArray document;
    // The envelope around the texts takes 25 bytes with a one-digit version, so 32 leaves some
    // room. This only saves reallocations; a longer document would still be written correctly.
    document.reserve(textBytes + 32);
    // The key names go in without JSON escaping, so they must not contain quotes, backslashes or
    // control characters.
    document.append("{\"").append(kEventsKey.toUtf8()).append("\":[");
    for (std::size_t i = 0; i < current.size(); ++i) {
        if (i > 0)
            document.append(',');
        document.append(current[i].text);
    }
    document.append("],\"").append(kVersionKey.toUtf8()).append("\":").append(QByteArray::number(kVersion)).append('}');
    previous = std::move(current);
    return document;
}

AnyCodable StoredOutbox::encodeEvent(const SessionOutboxEvent &event)
{
    if (const SessionOutboxStart *start = event.start()) {
        Object value{
            {QStringLiteral("clientID"), storedUuid(start->clientID)},
            {QStringLiteral("startedAt"), encodeTime(start->startedAt)},
            {QStringLiteral("durationSeconds"), start->durationSeconds},
        };
        if (start->taskLabel)
            value.emplace(QStringLiteral("taskLabel"), *start->taskLabel);
        return wrapCase(kStart, std::move(value));
    }
    if (const SessionOutboxEnd *end = event.end()) {
        Object value{
            {QStringLiteral("clientID"), storedUuid(end->clientID)},
            {QStringLiteral("endedAt"), encodeTime(end->endedAt)},
            {QStringLiteral("completed"), end->completed},
        };
        if (end->pomoID)
            value.emplace(QStringLiteral("pomoID"), *end->pomoID);
        return wrapCase(kEnd, std::move(value));
    }
    // The start and end cases have returned above, so an outcome is what remains.
    const SessionOutboxOutcome &outcome = *event.outcome();
    const AnyCodable pomo = outcome.pomo.clientID() ? wrapCase(kClient, storedUuid(*outcome.pomo.clientID()))
                                                    : wrapCase(kServer, *outcome.pomo.serverID());
    Object value{
        {QStringLiteral("answerID"), storedUuid(outcome.answerID)},
        {QStringLiteral("pomo"), pomo},
        {QStringLiteral("taskOutcome"), outcome.taskOutcome.rawValue()},
    };
    if (outcome.endsAt)
        value.emplace(QStringLiteral("endsAt"), encodeTime(*outcome.endsAt));
    if (outcome.heldUntil)
        value.emplace(QStringLiteral("heldUntil"), encodeTime(*outcome.heldUntil));
    return wrapCase(kOutcome, std::move(value));
}

// The result has one slot per stored element, in stored order, so the caller can tell how many
// could not be read and where they stood.
std::vector<std::optional<SessionOutboxEvent>> StoredOutbox::decodeLossy(QByteArrayView blob)
{
    const AnyCodable document = AnyCodable::decode(blob);

    // Points into `document`, which therefore has to stay alive until the loop below is done.
    const AnyCodable::Array *elements = nullptr;
    if (const Object *envelope = document.asObject()) {
        const auto version = envelope->find(kVersionKey);
        const auto events = envelope->find(kEventsKey);
        // The version has to be a whole number, but its value is not compared. An object that
        // fails this test is not a bare array either, so it ends in NotAnOutbox.
        if (version != envelope->end() && wholeNumber(version->second) && events != envelope->end())
            elements = events->second.asArray();
    }
    if (!elements)
        elements = document.asArray();
    if (!elements) {
        throw StoredOutboxError(StoredOutboxError::Reason::NotAnOutbox,
                                QStringLiteral("neither {\"version\", \"events\"} nor an array of events"));
    }

    std::vector<std::optional<SessionOutboxEvent>> decoded;
    decoded.reserve(elements->size());
    for (const AnyCodable &element : *elements) {
        // Only StoredOutboxError is caught, so any other exception still leaves the function.
        try {
            decoded.emplace_back(decodeEvent(element));
        } catch (const StoredOutboxError &) {
            decoded.emplace_back(std::nullopt);
        }
    }
    return decoded;
}

// Fields are looked up by name, so unknown ones are ignored and do not make the event unreadable.
SessionOutboxEvent StoredOutbox::decodeEvent(const AnyCodable &element)
{
    const auto [name, value] = caseOf(element, {kStart, kEnd, kOutcome}, QStringLiteral("event"));
    const Object &fields = objectOf(*value, name);
    if (name == kStart) {
        SessionOutboxStart start;
        start.clientID = uuidOf(required(fields, QStringLiteral("clientID")), QStringLiteral("clientID"));
        start.startedAt = timeOf(required(fields, QStringLiteral("startedAt")), QStringLiteral("startedAt"));
        start.durationSeconds =
            integerOf(required(fields, QStringLiteral("durationSeconds")), QStringLiteral("durationSeconds"));
        start.taskLabel = optionalString(fields, QStringLiteral("taskLabel"));
        return start;
    }
    // The local id is required even when a service id is stored as well, because evictionKey()
    // relies on it.
    if (name == kEnd) {
        SessionOutboxEnd end;
        end.clientID = uuidOf(required(fields, QStringLiteral("clientID")), QStringLiteral("clientID"));
        end.endedAt = timeOf(required(fields, QStringLiteral("endedAt")), QStringLiteral("endedAt"));
        end.completed = boolOf(required(fields, QStringLiteral("completed")), QStringLiteral("completed"));
        end.pomoID = optionalString(fields, QStringLiteral("pomoID"));
        return end;
    }
    SessionOutboxOutcome outcome;
    outcome.answerID = uuidOf(required(fields, QStringLiteral("answerID")), QStringLiteral("answerID"));
    // Replaces the nil local id that a default outcome starts with; a stored answer without a pomo
    // is refused.
    outcome.pomo = decodePomoRef(required(fields, QStringLiteral("pomo")));
    const auto taskOutcome =
        TaskOutcome::fromRaw(stringOf(required(fields, QStringLiteral("taskOutcome")), QStringLiteral("taskOutcome")));
    if (!taskOutcome)
        invalid(QStringLiteral("\"taskOutcome\" is neither \"achieved\" nor \"missed\""));
    outcome.taskOutcome = *taskOutcome;
    outcome.endsAt = optionalTime(fields, QStringLiteral("endsAt"));
    outcome.heldUntil = optionalTime(fields, QStringLiteral("heldUntil"));
    return outcome;
}

// The subtraction is done in whole milliseconds and only the result becomes a double: 2001-01-01
// 00:00:01.500 UTC gives 1500 ms, stored as 1.5.
double StoredOutbox::referenceSeconds(const QDateTime &instant)
{
    return double(instant.toMSecsSinceEpoch() - kReferenceEpochMs) / 1000.0;
}

std::optional<QDateTime> StoredOutbox::fromReferenceSeconds(double seconds)
{
    // Rounded, not cut off, because decimal fractions are seldom exact in a double: 1.005 times
    // 1000 comes out just below 1005, and a bare cast would lose a millisecond.
    const double milliseconds = std::round(seconds * 1000.0);
    // NaN and infinity pass through the rounding unchanged and have to be stopped before the cast
    // to qint64.
    if (!std::isfinite(milliseconds) || std::abs(milliseconds) > kLargestReferenceMs)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(qint64(milliseconds) + kReferenceEpochMs, Qt::UTC);
}

// QUuid writes lower-case digits, hence the conversion. The wire form in SessionOutboxEvent stays
// lower-case.
QString StoredOutbox::storedUuid(const QUuid &uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> StoredOutbox::parseUuid(const QString &text)
{
    // Exactly 8-4-4-4-12 hexadecimal digits: QUuid alone would also take braces, and
    // reads any malformed text as the nil UUID.
    if (text.size() != 36)
        return std::nullopt;
    // The hyphens follow the digit groups: 8, then 8 + 1 + 4 = 13, then 18 and 23. Every other
    // position must hold a hexadecimal digit.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (hyphen ? c != u'-' : !hex)
            return std::nullopt;
    }
    // A nil UUID written out in full passes the checks and is returned as a value, distinct from
    // the empty result for malformed text.
    return QUuid::fromString(text);
}

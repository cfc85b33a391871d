#pragma once

#include "Platform/AppError.h"

// A JSON value or channel frame that could not be written or read. The detail text is
// the reader's or writer's description; it may quote received bytes, so it is logged
// only as a private value.
class JsonCodingError : public AppError {
public:
    static constexpr const char *kDomain = "JsonCodingError";

    enum class Reason {
        // Writing: a NaN or infinite double somewhere in the value.
        NonFiniteNumber = 1,
        // Reading or writing: arrays and objects nested deeper than allowed.
        TooDeep = 2,
        // Reading: not JSON at all (syntax, invalid UTF-8, a number out of range).
        Malformed = 3,
        // Reading: more bytes than one frame may carry.
        TooLarge = 4,
        // Reading: more values than one frame may carry.
        TooManyValues = 5,
        // Reading: valid JSON that is not a channel frame.
        InvalidFrame = 6,
    };

    JsonCodingError(Reason reason, QString description);

    Reason reason() const { return m_reason; }
    const QString &description() const { return detail(); }

private:
    Reason m_reason;
};

#pragma once

#include "Platform/AppError.h"

// A stored outbox blob, or one event in it, that is JSON of the wrong shape. The detail
// says what was missing or of the wrong kind.
class StoredOutboxError : public AppError {
public:
    static constexpr const char *kDomain = "Wendelbrook.StoredOutboxError";

    enum class Reason {
        // The document is neither an envelope {"version", "events"} nor a bare array.
        NotAnOutbox = 1,
        // One event: not an object of exactly one case, or a value of the wrong kind.
        InvalidEvent = 2,
    };

    StoredOutboxError(Reason reason, QString description);

    Reason reason() const { return m_reason; }

private:
    Reason m_reason;
};

#pragma once

#include "Platform/AppError.h"

// The notification service could not be reached or refused a call; the detail is the
// service's own error text.
class NotificationError : public AppError {
public:
    static constexpr const char *kDomain = "Wendelbrook.NotificationError";

    enum class Code {
        ServiceUnavailable = 1,
        Refused = 2,
    };

    NotificationError(Code code, QString detail);
};

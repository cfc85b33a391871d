#pragma once

#include "Platform/AppError.h"

// Thrown out of an asynchronous operation that stopped because it was cancelled (its
// cancel token fired, or whatever it waited on was abandoned). Background work treats it
// as a normal end, not as a failure to report.
class CancelledError : public AppError {
public:
    static constexpr const char *kDomain = "CancelledError";
    static constexpr int kCode = 1;

    explicit CancelledError(QString detail = {});
};

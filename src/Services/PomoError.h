#pragma once

#include "Platform/AppError.h"

// Refusals of the own focus timer. They carry no message of their own; the caller logs
// them.
class PomoError : public AppError {
public:
    static constexpr const char *kDomain = "Wendelbrook.PomoError";

    enum class Code {
        // A start while a pomo runs.
        PomoAlreadyActive = 1,
        // A stop with no pomo running.
        NoActivePomo = 2,
    };

    static PomoError pomoAlreadyActive() { return PomoError(Code::PomoAlreadyActive); }
    static PomoError noActivePomo() { return PomoError(Code::NoActivePomo); }

    Code pomoCode() const { return m_code; }
    bool is(Code code) const { return m_code == code; }

private:
    explicit PomoError(Code code);

    Code m_code;
};

#pragma once

#include "Platform/AppError.h"

// A new token was refused: the local data of the previous account could not be erased,
// and another account must not see them.
class SignInError : public AppError {
public:
    static constexpr const char *kDomain = "WendelbrookMac.SignInError";

    enum class Kind { LastAccountNotErased = 0 };

    static SignInError lastAccountNotErased();

    Kind kind() const { return m_kind; }
    bool operator==(const SignInError &other) const { return m_kind == other.m_kind; }

private:
    explicit SignInError(Kind kind);

    Kind m_kind;
};

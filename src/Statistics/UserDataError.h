#pragma once

#include "Platform/AppError.h"

// The signed-out user's local data could not be erased. The erase mark stays set, so the
// next sign-in retries the erase and is refused while it fails.
class UserDataError : public AppError {
public:
    static constexpr const char *kDomain = "Wendelbrook.UserDataError";

    enum class Code {
        // The settings could not be written without the user's data.
        NotErased = 1,
    };

    static UserDataError notErased() { return UserDataError(Code::NotErased); }

    Code userDataCode() const { return m_code; }

private:
    explicit UserDataError(Code code);

    Code m_code;
};

#pragma once

#include "Platform/AppError.h"

// The move could not be made: no usable folder, or a copy, permission or rename failed.
class ApplicationInstallError : public AppError {
public:
    static constexpr const char *kDomain = "Wendelbrook.ApplicationInstallError";
    enum class Code { NoWritableFolder = 1, CopyFailed = 2, ReplaceFailed = 3 };

    explicit ApplicationInstallError(Code code, QString detail = {})
        : AppError(QString::fromLatin1(kDomain), int(code), std::move(detail))
    {
    }
};

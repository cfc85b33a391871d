#pragma once

#include "Platform/AppError.h"

#include <QString>

// A check or an install that went wrong. Every case leaves the running copy as it is.
class UpdateError : public AppError {
public:
    static constexpr const char *kDomain = "Wendelbrook.UpdateError";

    enum class Code {
        // The feed or download address is not https (plain http only where allowed).
        InsecureAddress = 1,
        // The feed answered with something other than 200.
        BadStatus = 2,
        // The feed is not a signed envelope, or its payload is not a feed.
        MalformedFeed = 3,
        // The feed's signature does not match the build's key.
        BadFeedSignature = 4,
        // A redirect to another origin, or too many redirects.
        RedirectRefused = 5,
        // The download is not exactly the size the feed announced.
        SizeMismatch = 6,
        // The download's signature does not match the build's key.
        BadDownloadSignature = 7,
        // The staged file could not be written or put in place.
        FileSystem = 8,
        // The new copy could not be started.
        RelaunchFailed = 9,
    };

    explicit UpdateError(Code code, QString detail = {});
    Code updateCode() const { return m_code; }

private:
    Code m_code;
};

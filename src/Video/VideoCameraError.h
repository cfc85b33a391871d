#pragma once

#include "Platform/AppError.h"

#include <optional>

// Why the camera could not start or a peer negotiation failed. Two values are equal when
// they are the same case and, for the cases that wrap an error of the camera or the
// transport, when the wrapped errors have the same domain, code and detail.
class VideoCameraError : public AppError {
public:
    static constexpr const char *kDomain = "Wendelbrook.VideoCameraError";

    enum class Code {
        // The transport reported an error while creating an offer or an answer.
        NegotiationFailed = 1,
        // The capturer refused to start.
        StartFailed = 2,
        // Camera permission is not granted.
        Denied = 3,
        // Creating an offer or an answer gave no description, or one of the other type.
        Failed = 4,
        // No capture device, or the chosen device has no usable format.
        NoCamera = 5,
    };

    static VideoCameraError negotiationFailed(AppError underlying);
    static VideoCameraError startFailed(AppError underlying);
    static VideoCameraError denied();
    static VideoCameraError failed();
    static VideoCameraError noCamera();

    Code cameraCode() const { return m_code; }
    bool is(Code code) const { return m_code == code; }
    // The camera's or the transport's own error; only the first two cases have one.
    const std::optional<AppError> &underlying() const { return m_underlying; }

    friend bool operator==(const VideoCameraError &, const VideoCameraError &);

private:
    VideoCameraError(Code code, std::optional<AppError> underlying);

    Code m_code;
    std::optional<AppError> m_underlying;
};

#pragma once

#include "Platform/AppError.h"

#include <QString>

#include <exception>
#include <optional>

// Why a join of a friend's session failed. Carries no text for the user: the dropdown
// turns each case into its message (SessionMessages).
class SessionError : public AppError {
public:
    static constexpr const char *kDomain = "Wendelbrook.SessionError";

    enum class Code {
        // The service refused (reason() is its reason) or its reply was unusable
        // ("invalid_reply").
        JoinRefused = 1,
        // The session has ended.
        ExpiredSession,
        // The session is longer than any the service runs.
        DurationTooLong,
        // Less than a second after the previous join request.
        RateLimitExceeded,
        // Another join request has not been answered yet.
        JoinInProgress,
    };

    static inline const QString kInvalidReply = QStringLiteral("invalid_reply");

    static SessionError joinRefused(QString reason) { return SessionError(Code::JoinRefused, std::move(reason)); }
    static SessionError expiredSession() { return SessionError(Code::ExpiredSession); }
    static SessionError durationTooLong() { return SessionError(Code::DurationTooLong); }
    static SessionError rateLimitExceeded() { return SessionError(Code::RateLimitExceeded); }
    static SessionError joinInProgress() { return SessionError(Code::JoinInProgress); }

    // The session failure inside a caught exception, if it is one.
    static std::optional<SessionError> from(const std::exception_ptr &error);

    Code sessionCode() const { return m_code; }
    bool is(Code code) const { return m_code == code; }
    QString reason() const { return m_code == Code::JoinRefused ? detail() : QString(); }

    friend bool operator==(const SessionError &a, const SessionError &b)
    {
        return a.m_code == b.m_code && a.reason() == b.reason();
    }

private:
    explicit SessionError(Code code, QString reason = {});

    Code m_code;
};

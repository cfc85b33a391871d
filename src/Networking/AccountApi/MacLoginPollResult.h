#pragma once

#include <QString>

#include <optional>

// The outcome of one poll of a login request.
struct MacLoginPollResult {
    enum class Kind {
        // The person approved the code: token (and perhaps the account's e-mail) are set.
        Approved,
        // Not approved yet; poll again.
        Pending,
        // The login request expired at the service.
        Expired,
        // Polling too often; lengthen the interval.
        SlowDown,
    };

    Kind kind = Kind::Pending;
    // The bearer token; Approved only. Never log it.
    QString token;
    std::optional<QString> email;

    static MacLoginPollResult approved(QString token, std::optional<QString> email = std::nullopt)
    {
        return {Kind::Approved, std::move(token), std::move(email)};
    }
    static MacLoginPollResult pending() { return {Kind::Pending, {}, {}}; }
    static MacLoginPollResult expired() { return {Kind::Expired, {}, {}}; }
    static MacLoginPollResult slowDown() { return {Kind::SlowDown, {}, {}}; }

    bool operator==(const MacLoginPollResult &) const = default;
};

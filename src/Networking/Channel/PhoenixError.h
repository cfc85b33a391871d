#pragma once

#include "Platform/AppError.h"

#include <QString>

#include <optional>

// The realtime channel's failures. The detail carries the server's refusal reason for
// serverError and the underlying failure's description for connectionFailed; both may
// hold what the server or the network said, so they are logged only as private values.
class PhoenixError : public AppError {
public:
    static constexpr const char *kDomain = "Wendelbrook.PhoenixError";

    enum class Code {
        // The connect handshake's ping failed; the detail describes why.
        ConnectionFailed = 1,
        // A push was refused; reason() is the service's reason text.
        ServerError,
        // The service refused this build during the upgrade.
        UpgradeRequired,
        // A push on a topic that was never joined on this connection.
        ChannelNotJoined,
        // No connect URL could be formed, or an encoded frame was no UTF-8 text.
        InvalidResponse,
        // No running connection, or it closed while a reply was awaited.
        NotConnected,
        // Another connect replaced the transport while its handshake ran.
        Superseded,
        // A reply or the handshake's pong did not come in time; also a connection
        // declared dead for silence.
        Timeout,
        // The service refused the token during the upgrade.
        Unauthorised,
    };

    // The channel failure inside a caught exception, if it is one.
    static std::optional<Code> codeOf(const std::exception_ptr &error);

    static PhoenixError connectionFailed(const AppError &cause);
    static PhoenixError connectionFailed(QString causeDescription);
    static PhoenixError serverError(QString reason);
    static PhoenixError upgradeRequired(std::optional<int> minBuild = std::nullopt);
    static PhoenixError channelNotJoined();
    static PhoenixError invalidResponse();
    static PhoenixError notConnected();
    static PhoenixError superseded();
    static PhoenixError timeout();
    static PhoenixError unauthorised();

    Code phoenixCode() const { return m_code; }
    bool is(Code code) const { return m_code == code; }
    // The refusal reason of a serverError; empty for every other case.
    QString reason() const { return m_code == Code::ServerError ? detail() : QString(); }
    std::optional<int> minBuild() const { return m_minBuild; }

    // "Domain code N", followed by the detail when there is one.
    static QString describe(const std::exception &error);
    static QString describe(const std::exception_ptr &error);

private:
    PhoenixError(Code code, QString detail = {}, std::optional<int> minBuild = std::nullopt);

    Code m_code;
    std::optional<int> m_minBuild;
};

// The reconnect loop: back-off, connect with the last URL and token, rejoin the desired
// channels; repeated without limit until it succeeds, the service refuses the token or
// this build, or somebody else takes the connection over. The attempt count goes back to
// the first step only once a connection has held (noteConnectionHeld).

#include "Networking/Channel/PhoenixSocket.h"

#include "Logging/Logger.h"
#include "Platform/CancelledError.h"
#include "Platform/Captured.h"
#include "Platform/Sleep.h"
#include "Platform/Spawn.h"

#include <QPointer>

#include <vector>

namespace {

const QString kReconnectComponent = QStringLiteral("websocket");

} // namespace

std::chrono::milliseconds PhoenixSocket::backoffDelay(int attempt) const
{
    // The first wait doubled for every further attempt (2, 4, 8, 16, 32, then 60 s by
    // default), doubled step by step so no attempt count overflows.
    std::chrono::milliseconds delay = m_timings.firstBackoff;
    for (int n = 1; n < attempt && delay < m_timings.maxBackoff; ++n)
        delay *= 2;
    return std::min(delay, m_timings.maxBackoff);
}

QCoro::Task<> PhoenixSocket::attemptReconnect(std::uint64_t generation)
{
    const QPointer<PhoenixSocket> guard(this);
    if (m_reconnectGeneration && !m_closedDeliberately && *m_reconnectGeneration == m_connectionGeneration) {
        Logger::shared().warning(kReconnectComponent,
                                 {"Reconnect for generation ", pub(generation), " yields to the loop of generation ",
                                  pub(*m_reconnectGeneration)});
        co_return;
    }

    std::uint64_t loopGeneration = generation;
    m_reconnectGeneration = loopGeneration;
    // What this loop last wrote into m_reconnectGeneration: on stopping the loop lets go of
    // its claim only if nobody has claimed the connection since.
    std::uint64_t claimed = loopGeneration;

    for (;;) {
        if (m_reconnectGeneration != loopGeneration || m_closedDeliberately || m_connectionGeneration != loopGeneration
            || !m_lastURL)
            break;
        const QUrl url = *m_lastURL;

        co_await backOff();
        if (!guard)
            co_return;
        if (m_reconnectGeneration != loopGeneration || m_closedDeliberately || m_connectionGeneration != loopGeneration)
            break;

        // The coming connect installs the next generation; the loop owns that one.
        claimed = loopGeneration + 1;
        m_reconnectGeneration = claimed;
        const auto reconnected = co_await captured(connectAndRejoin(url));
        if (!guard)
            co_return;

        if (!reconnected.failed()) {
            Logger::shared().info(kReconnectComponent, "Reconnected successfully");
            break;
        }
        const std::exception_ptr failure = reconnected.error();

        std::optional<PhoenixError::Code> refusal;
        try {
            std::rethrow_exception(failure);
        } catch (const PhoenixError &error) {
            if (error.is(PhoenixError::Code::UpgradeRequired) || error.is(PhoenixError::Code::Unauthorised))
                refusal = error.phoenixCode();
        } catch (...) {
        }

        if (refusal) {
            stopSupervising();
            const bool upgrade = *refusal == PhoenixError::Code::UpgradeRequired;
            Logger::shared().error(kReconnectComponent,
                                   upgrade ? "Reconnect refused: build too old" : "Reconnect refused: token rejected");
            // A copy: the hook's captures must live until it has finished.
            const RefusalHook hook = upgrade ? m_onUpgradeRequired : m_onUnauthorised;
            if (hook) {
                try {
                    co_await hook();
                } catch (...) {
                    Spawn::report(QStringLiteral("reconnect refusal hook"), std::current_exception());
                }
                if (!guard)
                    co_return;
            }
            break;
        }

        Logger::shared().error(kReconnectComponent, {"Reconnect failed: ", priv(PhoenixError::describe(failure))});
        loopGeneration += 1;
    }

    if (m_reconnectGeneration == claimed)
        m_reconnectGeneration.reset();
}

QCoro::Task<> PhoenixSocket::backOff()
{
    const int attempt = ++m_reconnectionAttempt;
    const std::chrono::milliseconds delay = backoffDelay(attempt);
    noteBackoffEnds(m_now() + delay);
    setConnectionState(ConnectionState::reconnecting(attempt));
    Logger::shared().info(kReconnectComponent,
                          {"Reconnecting in ",
                           pub(qint64(std::chrono::duration_cast<std::chrono::seconds>(delay).count())), "s (attempt ",
                           pub(attempt), ")"});
    try {
        co_await sleepFor(delay, m_lifetime, m_scheduler);
    } catch (const CancelledError &) {
    }
}

QCoro::Task<> PhoenixSocket::connectAndRejoin(QUrl url)
{
    const QPointer<PhoenixSocket> guard(this);
    co_await connect(std::move(url), m_lastToken);
    if (!guard)
        co_return;
    // A copy: joining inserts into the set being walked.
    const std::vector<QString> topics(m_desiredChannels.begin(), m_desiredChannels.end());
    for (const QString &topic : topics) {
        const auto joined = co_await captured(joinChannel(topic));
        if (!guard)
            co_return;
        if (joined.failed())
            joined.rethrowFailure();
    }
    if (!isTransportRunning())
        throw PhoenixError::notConnected();
}

void PhoenixSocket::noteConnectionHeld()
{
    m_reconnectionAttempt = 0;
}

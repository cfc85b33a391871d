/*
 * Runs a browser-approved login as a chain of coroutines: begin() obtains a request and spawns
 * poll(), which on approval awaits finish(), then connectAndConfirm() and confirm(). These steps
 * carry their attempt number and compare it with m_attempt after waiting, so begin(),
 * retryConnect() and cancel() displace older work by incrementing the counter. Since the flow may
 * be destroyed during a wait, a QPointer is tested before members are used again. An attempt
 * abandoned after its token was stored ends in undo(), which signs out only if m_tokenOwner still
 * names that attempt.
 */
#include "Networking/Account/SignInFlow.h"

#include "Logging/Logger.h"
#include "Networking/AccountApi/MacLoginError.h"
#include "Networking/Account/OAuthManager.h"
#include "Networking/Account/SignInError.h"
#include "Networking/Account/SystemSignInClock.h"
#include "Platform/CancelledError.h"
#include "Platform/Captured.h"
#include "Platform/Spawn.h"

#include <QDesktopServices>

#include <algorithm>
#include <cmath>

namespace {

const QString kSignInComponent = QStringLiteral("signin");

// The failure as log lines show it: domain and code, then its detail. Private: details
// may hold what the service or the network said.
QString describe(const std::exception_ptr &error)
{
    QString text = Logger::summary(error);
    try {
        // Rethrowing is how the type behind an exception_ptr is reached; an error that is not an
        // AppError keeps the summary alone.
        if (error)
            std::rethrow_exception(error);
    } catch (const AppError &appError) {
        if (!appError.detail().isEmpty())
            text += QStringLiteral(": ") + appError.detail();
    } catch (...) {
    }
    return text;
}

template <typename E>
bool isA(const std::exception_ptr &error)
{
    // Works by catching, so a type derived from E matches too; a null pointer gives false.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const E &) {
        return true;
    } catch (...) {
    }
    return false;
}

std::chrono::nanoseconds toDuration(double seconds)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
}

// Whole milliseconds, rounded up so a pause never ends before its time.
std::chrono::milliseconds toPause(double seconds)
{
    // For example, 0.0004 s gives 0.4 and so 1 ms; rounding down would give 0 and wake the poll
    // loop just short of its deadline.
    return std::chrono::milliseconds(qint64(std::ceil(seconds * 1000)));
}

} // namespace

SignInFlow::SignInFlow(QObject *parent)
    : SignInFlow(Dependencies{}, parent)
{
}

SignInFlow::SignInFlow(Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_state(SignInState::idle())
    , m_client(dependencies.client ? std::move(*dependencies.client) : MacLoginClient())
    , m_clock(std::move(dependencies.clock))
    , m_oauthManager(dependencies.oauthManager ? dependencies.oauthManager : &OAuthManager::shared())
    , m_openURL(std::move(dependencies.openURL))
    , m_connect(std::move(dependencies.connect))
{
    if (!m_clock)
        m_clock = std::make_shared<SystemSignInClock>();
    if (!m_openURL)
        m_openURL = &SignInFlow::openInBrowser;
    if (!m_connect)
        m_connect = []() -> QCoro::Task<bool> { co_return false; };
}

SignInFlow::~SignInFlow()
{
    m_lifetime.cancel();
}

void SignInFlow::setState(SignInState state)
{
    // An equal state emits nothing, for example when begin() is called again while a request is
    // still being created.
    if (m_state == state)
        return;
    m_state = std::move(state);
    emit stateChanged();
}

bool SignInFlow::openInBrowser(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

bool SignInFlow::openVerificationPage(const QUrl &url) const
{
    // The client lets only such pages through; checked again where the browser opens.
    if (!MacLoginClient::isOpenableVerificationURL(url, m_client.baseURL()))
        return false;
    // Called through a local copy, so the callable stays alive even if the call leads to the
    // flow's destruction.
    const OpenURL openURL = m_openURL;
    return openURL(url);
}

QCoro::Task<bool> SignInFlow::begin()
{
    // Incremented before anything else: if attempt 4 is still polling, m_attempt becomes 5 and the
    // old loop ends at its next check.
    const qint64 attempt = ++m_attempt;
    setState(SignInState::requesting());

    const QPointer<SignInFlow> self(this);
    // The copy lives in the coroutine frame, so the request does not depend on m_client if the
    // flow goes while it is out.
    const MacLoginClient client = m_client;
    const auto created = co_await captured(client.createRequest());
    if (!self)
        co_return false;

    if (created.failed()) {
        const std::exception_ptr failure = created.error();
        Logger::shared().error(kSignInComponent, {"Sign-in request failed: ", priv(describe(failure))});
        // A superseded attempt still logs its failure, but must not overwrite the state of the
        // newer one.
        if (attempt == m_attempt) {
            bool rateLimited = false;
            try {
                std::rethrow_exception(failure);
            } catch (const MacLoginError &error) {
                rateLimited = error.kind() == MacLoginError::Kind::RateLimited;
            } catch (...) {
            }
            setState(rateLimited ? SignInState::rateLimited() : SignInState::failed());
        }
        co_return false;
    }
    // Superseded while the request was made: it is never polled.
    if (attempt != m_attempt)
        co_return false;

    const MacLoginRequest &request = created.value();
    setState(SignInState::waiting(request.userCode));
    // poll() takes the request by value, because `created` ends with this coroutine while polling
    // goes on.
    spawn(QStringLiteral("sign-in poll"), poll(request, attempt));
    co_return openVerificationPage(request.verificationURL);
}

void SignInFlow::beginDetached(QPointer<SignInFlow> flow, QString component)
{
    if (!flow)
        return;
    // Built in a statement of its own, because the call below moves `component` away.
    const QString name = component + QStringLiteral(" sign-in");
    spawn(name, beginAndReport(std::move(flow), std::move(component)));
}

QCoro::Task<> SignInFlow::beginAndReport(QPointer<SignInFlow> flow, QString component)
{
    if (!flow)
        co_return;
    const bool opened = co_await flow->begin();
    // False also covers a request that failed or was superseded. Only the parameter is used here,
    // as the flow may be gone by now.
    if (!opened)
        Logger::shared().error(component, "Failed to open login URL");
}

QCoro::Task<> SignInFlow::poll(MacLoginRequest request, qint64 attempt)
{
    const QPointer<SignInFlow> self(this);
    // Tests self first: m_attempt may be read only while the flow exists.
    const auto isCurrent = [&] { return self && m_attempt == attempt; };
    const std::shared_ptr<SignInClock> clock = m_clock;
    const CancelToken lifetime = m_lifetime;
    const MacLoginClient client = m_client;

    // A lifetime that is not a positive number ends at once; one beyond reason is cut.
    const double lifetimeSeconds =
        request.expiresIn > 0 ? std::min(request.expiresIn, kMaxRequestLifetimeSeconds) : 0.0;
    // The cut also keeps the conversion to nanoseconds within range: 100000 s counts as 86400 s,
    // while NaN fails the comparison above and counts as 0.
    const ContinuousInstant deadline = clock->now() + toDuration(lifetimeSeconds);
    double interval = request.interval;

    while (isCurrent()) {
        const double left = std::chrono::duration<double>(deadline - clock->now()).count();
        // With an interval of 5 s and 3 s left the pause is 3 s, so the loop wakes for the
        // deadline; a deadline already passed gives 0.
        const double pause = std::max(0.0, std::min(interval, left));
        try {
            co_await clock->sleep(toPause(pause), lifetime);
        } catch (...) {
            // A broken sleep counts as the time having passed.
        }
        // Must come before the deadline test, or an abandoned attempt could put "expired" over a
        // newer state.
        if (!isCurrent())
            co_return;
        // Tested after the sleep and before the request, so a lifetime of 0 expires here without a
        // single poll.
        if (clock->now() >= deadline) {
            setState(SignInState::expired());
            co_return;
        }

        const auto polled = co_await captured(client.poll(request.deviceCode));
        if (!self)
            co_return;
        if (polled.failed()) {
            // Offline, a time-out, an odd answer: keep polling until the deadline.
            Logger::shared().debug(kSignInComponent, {"Poll failed: ", priv(describe(polled.error()))});
            // The loop condition then tests the attempt, and the next pause uses the same
            // interval.
            continue;
        }
        // An answer for an abandoned attempt is dropped, an approval too.
        if (!isCurrent())
            co_return;

        const MacLoginPollResult &result = polled.value();
        switch (result.kind) {
        case MacLoginPollResult::Kind::Pending:
            break;
        case MacLoginPollResult::Kind::Expired:
            setState(SignInState::expired());
            co_return;
        case MacLoginPollResult::Kind::SlowDown:
            // The increase lasts for the rest of the attempt: from 5 s, two such answers lead to
            // 15 s.
            interval += kSlowDownStepSeconds;
            break;
        case MacLoginPollResult::Kind::Approved:
            co_await finish(result.token, result.email, attempt);
            co_return;
        }
    }
}

QCoro::Task<> SignInFlow::finish(QString token, std::optional<QString> email, qint64 attempt)
{
    const QPointer<SignInFlow> self(this);
    const QPointer<OAuthManager> oauth = m_oauthManager;
    std::exception_ptr failure;
    if (oauth) {
        // captured() turns a throw into a value, so the flow's existence can be checked before
        // success or failure is handled.
        const auto stored = co_await captured(oauth->storeToken(std::move(token)));
        failure = stored.error();
    } else {
        // A missing account manager takes the same path as a failed store and ends in the failed
        // state.
        failure = std::make_exception_ptr(CancelledError(QStringLiteral("account manager destroyed")));
    }
    if (!self)
        co_return;

    if (failure) {
        Logger::shared().error(kSignInComponent, {"Failed to store token: ", priv(describe(failure))});
        if (attempt == m_attempt)
            setState(isA<SignInError>(failure) ? SignInState::eraseFailed() : SignInState::failed());
        co_return;
    }

    // Recorded before the attempt is compared, because undo() acts only for the owner. If attempt
    // 1 is cancelled while storing, m_attempt is 2, the owner becomes 1, and undo(1) signs out.
    m_tokenOwner = attempt;
    if (attempt == m_attempt)
        co_await connectAndConfirm(std::move(email), attempt);
    else
        co_await undo(attempt);
}

QCoro::Task<> SignInFlow::connectAndConfirm(std::optional<QString> email, qint64 attempt)
{
    if (attempt != m_attempt)
        co_return;
    const QPointer<SignInFlow> self(this);
    // The copy keeps the callable and its captures alive while the connection is being made, even
    // if the flow goes.
    const Connect connect = m_connect;
    const bool connected = co_await connect();
    if (!self)
        co_return;
    if (attempt != m_attempt) {
        // Abandoned while connecting: the token is signed out unless a later attempt has become
        // its owner.
        co_await undo(attempt);
        co_return;
    }
    if (connected)
        co_await confirm(std::move(email), attempt);
    else
        setState(SignInState::connectFailed(std::move(email)));
}

QCoro::Task<> SignInFlow::confirm(std::optional<QString> email, qint64 attempt)
{
    setState(SignInState::signedIn(std::move(email)));
    const QPointer<SignInFlow> self(this);
    const std::shared_ptr<SignInClock> clock = m_clock;
    try {
        co_await clock->sleep(kConfirmationTime, m_lifetime);
    } catch (...) {
    }
    // A new attempt may have set its own state during the pause. No undo() follows here, so
    // cancelling during the confirmation leaves the user signed in.
    if (self && attempt == m_attempt)
        setState(SignInState::idle());
}

QCoro::Task<> SignInFlow::undo(qint64 attempt)
{
    // An empty owner differs from any number, so nothing is signed out before a token was stored,
    // nor when a later attempt owns it.
    if (m_tokenOwner != attempt)
        co_return;
    const QPointer<OAuthManager> oauth = m_oauthManager;
    if (!oauth)
        co_return;
    try {
        // Nothing after this wait touches the flow, so its existence need not be checked again.
        co_await oauth->logout();
    } catch (...) {
        Logger::shared().error(kSignInComponent, {"Undo sign-in failed: ", priv(describe(std::current_exception()))});
    }
}

QCoro::Task<> SignInFlow::retryConnect()
{
    if (m_state.kind() != SignInState::Kind::ConnectFailed)
        co_return;
    // The state stays connectFailed during the retry, so a second call can overtake the first; the
    // first then finds a newer owner in undo() and leaves the token alone.
    const qint64 attempt = ++m_attempt;
    // The stored token now belongs to the retry.
    m_tokenOwner = attempt;
    co_await connectAndConfirm(m_state.email(), attempt);
}

void SignInFlow::cancel()
{
    // Signs nothing out itself: finish() or connectAndConfirm() does so on noticing the new
    // number. In connectFailed no such step is running, so the token stays stored.
    ++m_attempt;
    setState(SignInState::idle());
}

QCoro::Task<bool> SignInFlow::connectLogged(Connection connect)
{
    // A throw becomes a logged false, which connectAndConfirm() can show as connectFailed;
    // `connect` is held by value and so outlives the wait.
    const auto connected = co_await captured(connect());
    if (connected.failed()) {
        Logger::shared().error(kSignInComponent, {"WebSocket connection failed: ", priv(describe(connected.error()))});
        co_return false;
    }
    Logger::shared().info(kSignInComponent, "WebSocket connected");
    co_return true;
}

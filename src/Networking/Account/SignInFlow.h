#pragma once

#include "Networking/Account/KeychainStorage.h"
#include "Networking/AccountApi/MacLoginClient.h"
#include "Networking/Account/SignInClock.h"
#include "Networking/Account/SignInState.h"
#include "Platform/CancelToken.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class OAuthManager;

// The desktop sign-in: ask the service for a login request, open its verification page
// in the browser, show the user code, poll until the person approves it, hand the token
// to the account manager, bring the realtime connection up and confirm for 3 s.
//
// Every piece of running work carries the number of the attempt it belongs to; once
// that is no longer the current attempt, the work changes nothing the user can see.
// Starting again, cancelling and retrying the connection just make a new attempt; old
// work is never cancelled, it notices and ends by itself. The token owner says which
// attempt's token is stored, so that only that attempt may sign it out again when it
// was abandoned half-way.
//
// Main thread only.
class SignInFlow : public QObject {
    Q_OBJECT
    Q_PROPERTY(SignInState state READ state NOTIFY stateChanged)

public:
    // How long the signed-in confirmation shows.
    static constexpr std::chrono::seconds kConfirmationTime{3};
    // Added to the polling interval for each slow-down answer.
    static constexpr double kSlowDownStepSeconds = 5;
    // The longest lifetime of a login request believed; the service's own is far shorter.
    static constexpr double kMaxRequestLifetimeSeconds = 24 * 60 * 60;

    // Opens a page in the browser; true when it was opened.
    using OpenURL = std::function<bool(const QUrl &url)>;
    // Brings the realtime connection up with the stored token; true on success.
    using Connect = std::function<QCoro::Task<bool>()>;

    struct Dependencies {
        // Empty: the service of this build over the network.
        std::optional<MacLoginClient> client;
        // Empty: the continuous clock and its timers.
        std::shared_ptr<SignInClock> clock;
        // Null: OAuthManager::shared().
        OAuthManager *oauthManager = nullptr;
        // Empty: the desktop's browser.
        OpenURL openURL;
        // Empty: there is no realtime connection, and connecting fails. The shared flow
        // connects the shared connection manager (Services/AccountConnection.h).
        Connect connect;
    };

    // The application's flow, made on first use with every default but the connection,
    // which is the shared connection manager's (defined in Services/AccountConnection.cpp).
    static SignInFlow &shared();

    explicit SignInFlow(QObject *parent = nullptr);
    explicit SignInFlow(Dependencies dependencies, QObject *parent = nullptr);
    ~SignInFlow() override;

    const SignInState &state() const { return m_state; }
    qint64 attempt() const { return m_attempt; }
    std::optional<qint64> tokenOwner() const { return m_tokenOwner; }
    const MacLoginClient &client() const { return m_client; }

    // Starts a new attempt in any state: true when a login request was created for the
    // still-current attempt and the browser accepted its page. A refused browser leaves
    // the code shown and polling on.
    QCoro::Task<bool> begin();
    // Begins for a control the person used in `component` and leaves the attempt running
    // on its own; a verification page that was not opened is logged under `component`.
    // The flow may go while the request is out.
    static void beginDetached(QPointer<SignInFlow> flow, QString component);
    // In connectFailed only: retries the connection with the stored token.
    QCoro::Task<> retryConnect();
    // Abandons the current attempt and returns to idle at once.
    Q_INVOKABLE void cancel();

    // Brings the realtime connection up with `connect`; logs the outcome, true on success.
    using Connection = std::function<QCoro::Task<>()>;
    static QCoro::Task<bool> connectLogged(Connection connect);
    // The desktop's browser.
    static bool openInBrowser(const QUrl &url);

signals:
    void stateChanged();

private:
    static QCoro::Task<> beginAndReport(QPointer<SignInFlow> flow, QString component);
    void setState(SignInState state);
    bool openVerificationPage(const QUrl &url) const;
    QCoro::Task<> poll(MacLoginRequest request, qint64 attempt);
    QCoro::Task<> finish(QString token, std::optional<QString> email, qint64 attempt);
    QCoro::Task<> connectAndConfirm(std::optional<QString> email, qint64 attempt);
    QCoro::Task<> confirm(std::optional<QString> email, qint64 attempt);
    QCoro::Task<> undo(qint64 attempt);

    SignInState m_state;
    MacLoginClient m_client;
    std::shared_ptr<SignInClock> m_clock;
    QPointer<OAuthManager> m_oauthManager;
    OpenURL m_openURL;
    Connect m_connect;
    qint64 m_attempt = 0;
    std::optional<qint64> m_tokenOwner;
    // Cancelled when the flow goes, so its sleeping steps wake and end.
    CancelToken m_lifetime;
};

/*
 * Feeds a settings tab with the account's sign-in state and the appear-offline switch, and starts
 * the actions behind its controls. The state getters keep no copy: they ask the account and
 * privacy models on each read. follow() joins those models' signals to the single changed()
 * signal, at which QML reads the properties again. Sign-out, the switch and token loading run as
 * spawned coroutines holding a QPointer, and their outcome shows up through the models' signals,
 * not through a return value.
 */
#include "UI/Views/AccountPreferencesContent.h"

#include "Config/AppConfig.h"
#include "Logging/Logger.h"
#include "Networking/Account/OAuthManager.h"
#include "Networking/Account/SignInFlow.h"
#include "Platform/Spawn.h"
#include "Services/PresencePrivacyModel.h"

#include <qcoro/qcorotask.h>

namespace {

const QString kAccountPreferencesComponent = QStringLiteral("prefs");

// A std::exception from logout() ends here as a log line; the row goes on showing whatever the
// account manager reports.
QCoro::Task<> signOutFromPreferences(QPointer<OAuthManager> account)
{
    if (!account)
        co_return;
    try {
        co_await account->logout();
    } catch (const std::exception &error) {
        Logger::shared().error(kAccountPreferencesComponent, {"Failed to sign out: ", priv(Logger::summary(error))});
    }
}

QCoro::Task<> changeAppearOffline(QPointer<PresencePrivacyModel> model, bool enabled)
{
    if (model)
        co_await model->setAppearOffline(enabled);
}

} // namespace

AccountPreferencesContent::AccountPreferencesContent(QObject *parent)
    : QObject(parent)
    , m_beginSignIn([] { SignInFlow::beginDetached(&SignInFlow::shared(), kAccountPreferencesComponent); })
{
}

QObject *AccountPreferencesContent::accountObject() const
{
    return m_account;
}

void AccountPreferencesContent::setAccountObject(QObject *account)
{
    // Null or an object of another type casts to null, and account() then falls back to the shared
    // manager.
    m_account = qobject_cast<OAuthManager *>(account);
    follow();
}

QObject *AccountPreferencesContent::privacyObject() const
{
    return m_privacy;
}

void AccountPreferencesContent::setPrivacyObject(QObject *privacy)
{
    m_privacy = qobject_cast<PresencePrivacyModel *>(privacy);
    follow();
}

OAuthManager &AccountPreferencesContent::account() const
{
    return m_account ? *m_account : OAuthManager::shared();
}

PresencePrivacyModel &AccountPreferencesContent::privacy() const
{
    return m_privacy ? *m_privacy : PresencePrivacyModel::shared();
}

void AccountPreferencesContent::follow()
{
    // Runs again after each setter, so the old connections go first: otherwise a replaced model
    // would still trigger changed(), and an unchanged one would trigger it twice.
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections = {
        connect(&account(), &OAuthManager::currentTokenChanged, this, &AccountPreferencesContent::changed),
        connect(&account(), &OAuthManager::isSigningOutChanged, this, &AccountPreferencesContent::changed),
        connect(&privacy(), &PresencePrivacyModel::privacyChanged, this, &AccountPreferencesContent::changed),
        connect(&privacy(), &PresencePrivacyModel::errorChanged, this, &AccountPreferencesContent::changed),
    };
    emit changed();
}

QString AccountPreferencesContent::rowKind() const
{
    // Tested before the signed-in state, so that signing out wins while both are true. The other
    // getters of the row keep the same precedence.
    if (account().isSigningOut())
        return QStringLiteral("signingOut");
    return account().isSignedIn() ? QStringLiteral("signedIn") : QStringLiteral("signedOut");
}

QString AccountPreferencesContent::statusText() const
{
    if (account().isSigningOut())
        return QStringLiteral("Signing out\u2026");
    return account().isSignedIn() ? QStringLiteral("Logged in") : QStringLiteral("Not logged in");
}

QString AccountPreferencesContent::statusSymbol() const
{
    if (account().isSigningOut())
        return {};
    return account().isSignedIn() ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("person.circle");
}

bool AccountPreferencesContent::statusSymbolPositive() const
{
    return !account().isSigningOut() && account().isSignedIn();
}

QString AccountPreferencesContent::buttonTitle() const
{
    if (account().isSigningOut())
        return {};
    return account().isSignedIn() ? QStringLiteral("Sign out") : QStringLiteral("Log in");
}

bool AccountPreferencesContent::presenceShown() const
{
    return account().isSignedIn() && !account().isSigningOut();
}

bool AccountPreferencesContent::appearOffline() const
{
    const auto &current = privacy().privacy();
    // Reads as off while the setting is not known yet; appearOfflineEnabled() tells that case from
    // a known off.
    return current && current->appearOffline;
}

bool AccountPreferencesContent::appearOfflineEnabled() const
{
    return privacy().privacy().has_value();
}

QString AccountPreferencesContent::presenceCaption() const
{
    if (!privacy().privacy())
        return QStringLiteral("Connect to change this.");
    return QStringLiteral("Your friends see you as offline and see none of your focus sessions. They are not told. "
                          "If you join someone's session, the people in it see you.");
}

QString AccountPreferencesContent::errorText() const
{
    return privacy().error().value_or(QString());
}

void AccountPreferencesContent::pressAccountButton()
{
    // A press during a running sign-out does nothing, so no second logout() is started.
    if (account().isSigningOut())
        return;
    // The sign-in function can be replaced by an empty one, and calling an empty std::function
    // would throw, hence the test below.
    if (account().isSignedIn())
        spawn(QStringLiteral("prefs sign-out"), signOutFromPreferences(QPointer<OAuthManager>(&account())));
    else if (m_beginSignIn)
        m_beginSignIn();
}

// Only starts the request and emits nothing itself; the switch is read again when the privacy
// model signals a change.
void AccountPreferencesContent::setAppearOffline(bool enabled)
{
    spawn(QStringLiteral("prefs appear offline"),
          changeAppearOffline(QPointer<PresencePrivacyModel>(&privacy()), enabled));
}

QUrl AccountPreferencesContent::safetyURL(const QUrl &origin)
{
    QUrl url = origin;
    // Without both a scheme and a host there is no page to open, and the empty QUrl returned is
    // invalid, which openSafetyPage() tests for. Otherwise the scheme, host and port are kept: an
    // origin on port 8443 with its own path and query gives "/safety" on port 8443 with no query
    // or fragment.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return {};
    url.setPath(QStringLiteral("/safety"));
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

void AccountPreferencesContent::openSafetyPage()
{
    const QUrl url = safetyURL(AppConfig::serverURL());
    if (url.isValid() && privacy().openURL)
        privacy().openURL(url);
}

void AccountPreferencesContent::loadToken()
{
    QPointer<OAuthManager> account(&this->account());
    spawn(QStringLiteral("prefs load token"), [account]() -> QCoro::Task<> {
        if (account)
            co_await account->loadTokenIfNeeded();
    });
}

#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>

class OAuthManager;
class PresencePrivacyModel;
class SignInFlow;

// The Account tab: the account row (signing out, signed in, signed out), and while a token
// is held the presence section with "Appear offline to everyone". Signing in and out only
// start the shared flows; the row follows the account manager's published state.
class AccountPreferencesContent : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    // An OAuthManager; null: the application's.
    Q_PROPERTY(QObject *account READ accountObject WRITE setAccountObject NOTIFY changed)
    // A PresencePrivacyModel; null: the application's.
    Q_PROPERTY(QObject *privacy READ privacyObject WRITE setPrivacyObject NOTIFY changed)
    Q_PROPERTY(QString rowKind READ rowKind NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    // The symbol before the status words (SymbolIcon), empty while signing out; positive: in
    // the settings' green, else in the secondary colour.
    Q_PROPERTY(QString statusSymbol READ statusSymbol NOTIFY changed)
    Q_PROPERTY(bool statusSymbolPositive READ statusSymbolPositive NOTIFY changed)
    Q_PROPERTY(QString accountSectionTitle READ accountSectionTitle CONSTANT)
    Q_PROPERTY(QString presenceSectionTitle READ presenceSectionTitle CONSTANT)
    Q_PROPERTY(QString buttonTitle READ buttonTitle NOTIFY changed)
    Q_PROPERTY(QString accountCaption READ accountCaption CONSTANT)
    Q_PROPERTY(bool presenceShown READ presenceShown NOTIFY changed)
    Q_PROPERTY(bool appearOffline READ appearOffline NOTIFY changed)
    Q_PROPERTY(bool appearOfflineEnabled READ appearOfflineEnabled NOTIFY changed)
    Q_PROPERTY(QString appearOfflineTitle READ appearOfflineTitle CONSTANT)
    Q_PROPERTY(QString presenceCaption READ presenceCaption NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString safetyTitle READ safetyTitle CONSTANT)

public:
    using OpenURL = std::function<void(const QUrl &)>;
    using BeginSignIn = std::function<void()>;

    explicit AccountPreferencesContent(QObject *parent = nullptr);

    QObject *accountObject() const;
    void setAccountObject(QObject *account);
    QObject *privacyObject() const;
    void setPrivacyObject(QObject *privacy);
    // Default: the shared sign-in flow, logging "Failed to open login URL" when it fails.
    void setBeginSignIn(BeginSignIn begin) { m_beginSignIn = std::move(begin); }

    // "signingOut", "signedIn" or "signedOut".
    QString rowKind() const;
    QString statusText() const;
    // "checkmark.circle.fill" signed in, "person.circle" signed out.
    QString statusSymbol() const;
    bool statusSymbolPositive() const;
    QString accountSectionTitle() const { return QStringLiteral("Account"); }
    QString presenceSectionTitle() const { return QStringLiteral("Presence"); }
    // Empty while signing out.
    QString buttonTitle() const;
    QString accountCaption() const
    {
        return QStringLiteral("Log in to sync your pomodoros and see real-time presence.");
    }
    bool presenceShown() const;
    bool appearOffline() const;
    bool appearOfflineEnabled() const;
    QString appearOfflineTitle() const { return QStringLiteral("Appear offline to everyone"); }
    QString presenceCaption() const;
    QString errorText() const;
    QString safetyTitle() const { return QStringLiteral("How hiding works"); }

    // "Log in" or "Sign out", by the row shown.
    Q_INVOKABLE void pressAccountButton();
    Q_INVOKABLE void setAppearOffline(bool enabled);
    Q_INVOKABLE void openSafetyPage();
    // Loads a token already in the keychain, for a tab shown before anything else did.
    Q_INVOKABLE void loadToken();

    static QUrl safetyURL(const QUrl &origin);

    void classBegin() override { }
    // Follows the account objects only once QML has handed in its own.
    void componentComplete() override { follow(); }

signals:
    void changed();

private:
    OAuthManager &account() const;
    PresencePrivacyModel &privacy() const;
    void follow();

    QPointer<OAuthManager> m_account;
    QPointer<PresencePrivacyModel> m_privacy;
    BeginSignIn m_beginSignIn;
    QList<QMetaObject::Connection> m_connections;
};

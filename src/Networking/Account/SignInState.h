#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

#include <optional>

// Where the desktop sign-in stands, as the sign-in card shows it. Two states are equal
// when kind and payload are equal.
class SignInState {
    Q_GADGET
    Q_PROPERTY(Kind kind READ kind CONSTANT)
    // The code to show; waiting only.
    Q_PROPERTY(QString userCode READ userCode CONSTANT)
    // The account's address, when the service gave one; signedIn and connectFailed only.
    Q_PROPERTY(QString email READ emailText CONSTANT)
    Q_PROPERTY(bool hasEmail READ hasEmail CONSTANT)

public:
    enum class Kind {
        // A login request exists and the browser was asked to open its page; the code is
        // shown while the flow polls, stores the token and connects.
        Waiting,
        // The token is stored and the connection is up; shown for 3 s.
        SignedIn,
        // The token is stored but the realtime connection did not come up.
        ConnectFailed,
        // Nothing is going on.
        Idle,
        // A login request is being created.
        Requesting,
        // The login request ran out before it was approved.
        Expired,
        // The login request could not be created, or the token could not be stored.
        Failed,
        // The service refused to create a login request (too many).
        RateLimited,
        // The token was refused: the previous account's local data could not be erased.
        EraseFailed,
    };
    Q_ENUM(Kind)

    SignInState() = default;

    static SignInState waiting(QString userCode) { return SignInState(Kind::Waiting, std::move(userCode), {}); }
    static SignInState signedIn(std::optional<QString> email)
    {
        return SignInState(Kind::SignedIn, {}, std::move(email));
    }
    static SignInState connectFailed(std::optional<QString> email)
    {
        return SignInState(Kind::ConnectFailed, {}, std::move(email));
    }
    static SignInState idle() { return SignInState(Kind::Idle); }
    static SignInState requesting() { return SignInState(Kind::Requesting); }
    static SignInState expired() { return SignInState(Kind::Expired); }
    static SignInState failed() { return SignInState(Kind::Failed); }
    static SignInState rateLimited() { return SignInState(Kind::RateLimited); }
    static SignInState eraseFailed() { return SignInState(Kind::EraseFailed); }

    Kind kind() const { return m_kind; }
    const QString &userCode() const { return m_userCode; }
    const std::optional<QString> &email() const { return m_email; }
    QString emailText() const { return m_email.value_or(QString()); }
    bool hasEmail() const { return m_email.has_value(); }

    bool operator==(const SignInState &) const = default;

private:
    // No empty code and email moved in: GCC 12 at -O1 takes the move of an empty optional
    // for a read of an uninitialised string.
    explicit SignInState(Kind kind)
        : m_kind(kind)
    {
    }
    SignInState(Kind kind, QString userCode, std::optional<QString> email)
        : m_kind(kind)
        , m_userCode(std::move(userCode))
        , m_email(std::move(email))
    {
    }

    Kind m_kind = Kind::Idle;
    QString m_userCode;
    std::optional<QString> m_email;
};

Q_DECLARE_METATYPE(SignInState)

#pragma once

#include "Models/PresencePrivacy.h"
#include "Networking/Channel/PhoenixSocketProtocol.h"
#include "Networking/Presence/SessionPresenceObserver.h"

#include <QObject>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>

// The one owner of the user's presence privacy in the application: whether they appear
// offline, and whom they hide their presence from. A change shows at once, goes to the
// service, and stays only when the service's reply confirms it; anything else rolls it
// back to what the service last reported and leaves a text for the user. The lobby's
// reports replace the shown value whenever they differ from the last report. Main thread.
class PresencePrivacyModel : public QObject, public SessionPresenceObserver {
    Q_OBJECT

public:
    using SocketProvider = std::function<PhoenixSocketProtocol *()>;
    using OpenURL = std::function<void(const QUrl &)>;

    static inline const QString kRateLimitedText = QStringLiteral("Too many changes. Try again in a minute.");
    static inline const QString kNotFriendText = QStringLiteral("That person is no longer your friend.");
    static inline const QString kGenericText = QStringLiteral("Couldn't change who sees you. Try again.");

    explicit PresencePrivacyModel(QObject *parent = nullptr);

    // Made on first use; pushes through the connection manager's socket.
    static PresencePrivacyModel &shared();

    const std::optional<PresencePrivacy> &privacy() const { return m_privacy; }
    const std::optional<QString> &error() const { return m_error; }

    SocketProvider socketProvider;
    OpenURL openURL;

    // True once the service confirmed the change; false otherwise, with error() set.
    QCoro::Task<bool> setAppearOffline(bool enabled);
    QCoro::Task<bool> setPresenceHidden(QString userId, bool hidden);

    void lobbyDidUpdate(const LobbyPresence &presence) override;

    // The text shown for a failed change of `event`.
    static QString message(const QString &event, const std::exception_ptr &error);

signals:
    void privacyChanged();
    void errorChanged();

private:
    // Through the socket of the moment; notConnected when there is none.
    QCoro::Task<AnyCodable> pushChange(QString event, AnyCodable::Object payload);
    void fail(const QString &event, const std::exception_ptr &error);
    void setPrivacy(std::optional<PresencePrivacy> privacy);
    void setError(std::optional<QString> error);

    std::optional<PresencePrivacy> m_privacy;
    std::optional<QString> m_error;
    std::optional<PresencePrivacy> m_serverPrivacy;
};

/*
 * Keeps two copies of the presence privacy: the shown one, which changes as soon as the user asks,
 * and the one the service last reported or confirmed. A setter writes the shown copy, pushes the
 * change and waits; a reply echoing the request updates the service's copy, while any other
 * outcome restores just the changed part from it and sets an error text. Lobby reports are
 * compared with the service's copy, so a repeated report doesn't undo a change still in flight.
 * Both copies are empty until a report carries privacy, and the setters do nothing while the shown
 * one is.
 */
#include "Services/PresencePrivacyModel.h"

#include "Logging/Logger.h"
#include "Networking/Channel/DecimalInteger.h"
#include "Networking/Channel/PhoenixError.h"
#include "Platform/Captured.h"
#include "Services/WebSocketManager.h"

#include <QDesktopServices>
#include <QPointer>

namespace {

const QString kPrivacyComponent = QStringLiteral("presence");
const QString kAppearOffline = QStringLiteral("set_appear_offline");
const QString kPresenceHidden = QStringLiteral("set_presence_hidden");
// The request names the new value "enabled", but the reply is checked under "appear_offline".
const QString kEnabledKey = QStringLiteral("enabled");
const QString kAppearOfflineKey = QStringLiteral("appear_offline");
const QString kUserIdKey = QStringLiteral("user_id");
const QString kHiddenKey = QStringLiteral("hidden");

void setMember(QSet<QString> &set, const QString &id, bool member)
{
    if (member)
        set.insert(id);
    else
        set.remove(id);
}

} // namespace

// The socket is looked up when the provider is called, so constructing a model doesn't touch the
// connection manager.
PresencePrivacyModel::PresencePrivacyModel(QObject *parent)
    : QObject(parent)
    , socketProvider([]() -> PhoenixSocketProtocol * { return &WebSocketManager::shared().phoenixSocket(); })
    , openURL([](const QUrl &url) { QDesktopServices::openUrl(url); })
{
}

PresencePrivacyModel &PresencePrivacyModel::shared()
{
    // Allocated once and never deleted, so no destructor runs during static teardown at exit.
    static auto *model = new PresencePrivacyModel();
    return *model;
}

void PresencePrivacyModel::lobbyDidUpdate(const LobbyPresence &presence)
{
    if (presence.privacy == m_serverPrivacy)
        return;
    m_serverPrivacy = presence.privacy;
    setPrivacy(presence.privacy);
    if (!presence.privacy)
        setError(std::nullopt);
}

QCoro::Task<bool> PresencePrivacyModel::setAppearOffline(bool enabled)
{
    if (!m_privacy)
        co_return false;
    const bool previous = m_privacy->appearOffline;
    PresencePrivacy optimistic = *m_privacy;
    optimistic.appearOffline = enabled;
    setPrivacy(optimistic);

    // The model may be destroyed during the wait, so no member may be touched after it until this
    // pointer has been checked.
    const QPointer<PresencePrivacyModel> guard(this);
    AnyCodable::Object payload;
    payload.emplace(kEnabledKey, AnyCodable(enabled));
    const auto pushed = co_await captured(pushChange(kAppearOffline, std::move(payload)));
    if (!guard)
        co_return false;
    std::exception_ptr failure = pushed.error();
    if (!failure) {
        const AnyCodable &confirmed = pushed.value()[kAppearOfflineKey];
        // A reply alone isn't enough: asking for true and reading back false counts as an invalid
        // response and rolls back.
        if (confirmed.isBool() && confirmed.toBool() == enabled) {
            if (m_serverPrivacy)
                m_serverPrivacy->appearOffline = enabled;
            setError(std::nullopt);
            co_return true;
        }
        failure = std::make_exception_ptr(PhoenixError::invalidResponse());
    }
    // Starts from the value shown now, not a copy from before the wait, so other changes made
    // meanwhile survive.
    if (m_privacy) {
        PresencePrivacy rolledBack = *m_privacy;
        // With overlapping calls `previous` may itself be unconfirmed: if the service holds false,
        // one call shows true and a second asks for false, the second's `previous` is true, yet
        // its failure restores false.
        rolledBack.appearOffline = m_serverPrivacy ? m_serverPrivacy->appearOffline : previous;
        setPrivacy(rolledBack);
    }
    fail(kAppearOffline, failure);
    co_return false;
}

QCoro::Task<bool> PresencePrivacyModel::setPresenceHidden(QString userId, bool hidden)
{
    if (!m_privacy)
        co_return false;
    const bool wasHidden = m_privacy->hiddenFrom.contains(userId);
    // Parsed before anything is shown, so an id that isn't a number fails without a flicker. The
    // set keeps the text form; the push carries the integer.
    const std::optional<qint64> number = DecimalInteger::parse(userId);
    if (!number) {
        fail(kPresenceHidden, std::make_exception_ptr(PhoenixError::invalidResponse()));
        co_return false;
    }
    PresencePrivacy optimistic = *m_privacy;
    setMember(optimistic.hiddenFrom, userId, hidden);
    setPrivacy(optimistic);

    const QPointer<PresencePrivacyModel> guard(this);
    AnyCodable::Object payload;
    payload.emplace(kUserIdKey, AnyCodable(*number));
    payload.emplace(kHiddenKey, AnyCodable(hidden));
    const auto pushed = co_await captured(pushChange(kPresenceHidden, std::move(payload)));
    if (!guard)
        co_return false;
    std::exception_ptr failure = pushed.error();
    if (!failure) {
        const AnyCodable &sentId = pushed.value()[kUserIdKey];
        const AnyCodable &sentHidden = pushed.value()[kHiddenKey];
        if (sentId.isInteger() && sentId.toInt64() == number && sentHidden.isBool() && sentHidden.toBool() == hidden) {
            if (m_serverPrivacy)
                setMember(m_serverPrivacy->hiddenFrom, userId, hidden);
            setError(std::nullopt);
            co_return true;
        }
        failure = std::make_exception_ptr(PhoenixError::invalidResponse());
    }
    if (m_privacy) {
        PresencePrivacy rolledBack = *m_privacy;
        // Restores this one person's membership and leaves the others in the set alone.
        setMember(rolledBack.hiddenFrom, userId,
                  m_serverPrivacy ? m_serverPrivacy->hiddenFrom.contains(userId) : wasHidden);
        setPrivacy(rolledBack);
    }
    fail(kPresenceHidden, failure);
    co_return false;
}

QCoro::Task<AnyCodable> PresencePrivacyModel::pushChange(QString event, AnyCodable::Object payload)
{
    // Asked anew for each push. The throw below reaches the setter through captured() as an
    // ordinary failure, so it takes the same rollback path.
    PhoenixSocketProtocol *socket = socketProvider ? socketProvider() : nullptr;
    if (!socket)
        throw PhoenixError::notConnected();
    const AnyCodable::Object response = co_await socket->push(std::move(event), std::move(payload), std::nullopt);
    co_return AnyCodable(response);
}

QString PresencePrivacyModel::message(const QString &event, const std::exception_ptr &error)
{
    // Rethrowing is how the type behind an exception_ptr is recovered; anything but a PhoenixError
    // ends at the generic text.
    try {
        std::rethrow_exception(error);
    } catch (const PhoenixError &phoenix) {
        if (phoenix.is(PhoenixError::Code::ServerError)) {
            if (phoenix.reason() == u"rate_limited")
                return kRateLimitedText;
            // Only a hidden person can have stopped being a friend; for the appear-offline
            // switch the reason means nothing the user could act on.
            if (phoenix.reason() == u"not_found" && event == kPresenceHidden)
                return kNotFriendText;
        }
    } catch (...) {
    }
    return kGenericText;
}

void PresencePrivacyModel::fail(const QString &event, const std::exception_ptr &error)
{
    Logger::shared().error(kPrivacyComponent, {pub(event), " failed: ", priv(PhoenixError::describe(error))});
    setError(message(event, error));
}

void PresencePrivacyModel::setPrivacy(std::optional<PresencePrivacy> privacy)
{
    // Equal values emit nothing, and the member is assigned before the signal so that slots read
    // the new value.
    if (privacy == m_privacy)
        return;
    m_privacy = std::move(privacy);
    emit privacyChanged();
}

void PresencePrivacyModel::setError(std::optional<QString> error)
{
    // Two failures in a row with the same text emit errorChanged once.
    if (error == m_error)
        return;
    m_error = std::move(error);
    emit errorChanged();
}

/*
 * Tells whether the desktop asks for higher contrast, using the same portal service, path and
 * interface as ColorSchemePortal. start() subscribes to changes, then askWith() requests the
 * current value, with a second attempt under the older method name if the first is unknown.
 * Replies and signals both go through isHigherContrastValue() into update(), which emits only on a
 * difference. Once a matching signal has set m_changeSeen, replies are ignored.
 */
#include "Platform/ContrastPortal.h"

#include "Logging/Logger.h"
#include "Platform/ColorSchemePortal.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

static const QString kComponent = QStringLiteral("theme");

ContrastPortal::ContrastPortal(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
}

void ContrastPortal::start()
{
    // A start without a bus connection leaves m_started false and can be repeated later.
    if (m_started || !m_bus.isConnected())
        return;
    m_started = true;
    // QtDBus drops a signal whose variant argument has no registered type.
    qRegisterMetaType<QDBusVariant>();
    // The subscription precedes the question, so no change can fall between the answer and the
    // first signal.
    m_bus.connect(QString::fromLatin1(ColorSchemePortal::kService), QString::fromLatin1(ColorSchemePortal::kPath),
                  QString::fromLatin1(ColorSchemePortal::kInterface), QStringLiteral("SettingChanged"), this,
                  SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    // ReadOne is the current call; portals older than it only know Read.
    askWith(QStringLiteral("ReadOne"), true);
}

// Sends one asynchronous question by the given method name. `fallBack` permits a single retry with
// Read; the retry passes false, so at most two calls go out for one start().
void ContrastPortal::askWith(const QString &method, bool fallBack)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(ColorSchemePortal::kService), QString::fromLatin1(ColorSchemePortal::kPath),
        QString::fromLatin1(ColorSchemePortal::kInterface), method);
    call << QString::fromLatin1(kNamespace) << QString::fromLatin1(kKey);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, fallBack](QDBusPendingCallWatcher *answer) {
        answer->deleteLater();
        const QDBusPendingReply<QVariant> reply = *answer;
        // A change announced while the question was out is newer than this answer.
        if (m_changeSeen)
            return;
        // Since m_changeSeen is checked first, a change that has already arrived also spares the
        // retry.
        if (reply.isError()) {
            // Only an unknown method points to an older portal. Other errors, such as an absent
            // service, would not be cured by another name, so they end the question and leave
            // m_higher unchanged.
            if (fallBack && reply.error().type() == QDBusError::UnknownMethod) {
                askWith(QStringLiteral("Read"), false);
                return;
            }
            Logger::shared().debug(kComponent, {"No contrast setting from the settings portal: ",
                                                pub(reply.error().name())});
            return;
        }
        update(isHigherContrastValue(reply.value()));
    });
}

bool ContrastPortal::isHigherContrastValue(const QVariant &value)
{
    QVariant unwrapped = value;
    // The value may be wrapped more than once, so unwrapping goes on until something other than a
    // D-Bus variant is left.
    while (unwrapped.metaType() == QMetaType::fromType<QDBusVariant>())
        unwrapped = unwrapped.value<QDBusVariant>().variant();
    const int type = unwrapped.metaType().id();
    // Only integer types count: true, 1.0 or the text "1" would otherwise convert to 1 and read as
    // higher contrast.
    if (type != QMetaType::UInt && type != QMetaType::Int && type != QMetaType::ULongLong
        && type != QMetaType::LongLong)
        return false;
    // Compared in 64 bits, so 4294967297 is not cut down to 1.
    return unwrapped.toLongLong() == 1;
}

void ContrastPortal::onSettingChanged(const QString &settingNamespace, const QString &key, const QDBusVariant &value)
{
    // Other settings must not set m_changeSeen, or they would suppress the answer still awaited.
    if (settingNamespace != QLatin1String(kNamespace) || key != QLatin1String(kKey))
        return;
    m_changeSeen = true;
    update(isHigherContrastValue(value.variant()));
}

void ContrastPortal::update(bool higher)
{
    if (higher == m_higher)
        return;
    m_higher = higher;
    emit higherContrastChanged(higher);
}

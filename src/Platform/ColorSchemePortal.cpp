/*
 * Follows the desktop's colour scheme over D-Bus. start() subscribes to the portal's change signal
 * and then sends one asynchronous Read. The reply and onSettingChanged() both pass their value
 * through fromPortalValue() into update(), which emits only when the scheme differs. The two paths
 * share m_changeSeen, which lets a signal win over a reply that comes in after it.
 */
#include "Platform/ColorSchemePortal.h"

#include "Logging/Logger.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>

static const QString kComponent = QStringLiteral("theme");

ColorSchemePortal::ColorSchemePortal(QDBusConnection bus, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{
}

void ColorSchemePortal::start()
{
    // Without a connection m_started stays false, so a later call tries again; once started,
    // further calls do nothing.
    if (m_started || !m_bus.isConnected())
        return;
    m_started = true;
    // Without the registration QtDBus cannot deliver the signal's variant argument and
    // the connection fails without a word.
    qRegisterMetaType<QDBusVariant>();
    // Subscribing comes before asking: a change made between the answer and a later subscription
    // would go unnoticed.
    m_bus.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                  QStringLiteral("SettingChanged"), this,
                  SLOT(onSettingChanged(QString, QString, QDBusVariant)));

    QDBusMessage read = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                       QString::fromLatin1(kInterface), QStringLiteral("Read"));
    read << QString::fromLatin1(kNamespace) << QString::fromLatin1(kKey);
    // As a child of this object the watcher dies with it, so a late reply finds nobody to call.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(read), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        const QDBusPendingReply<QVariant> reply = *call;
        // A change announced while the question was out is newer than this answer.
        if (m_changeSeen)
            return;
        // A failed call leaves m_scheme as it was, and the subscription still delivers later
        // changes.
        if (reply.isError()) {
            Logger::shared().debug(kComponent, {"No colour scheme from the settings portal: ",
                                                pub(reply.error().name())});
            return;
        }
        update(fromPortalValue(reply.value()));
    });
}

ColorScheme ColorSchemePortal::fromPortalValue(const QVariant &value)
{
    QVariant unwrapped = value;
    // Peels however many variants surround the number: a variant holding a variant holding 1 ends
    // as 1, PreferDark.
    while (unwrapped.metaType() == QMetaType::fromType<QDBusVariant>())
        unwrapped = unwrapped.value<QDBusVariant>().variant();
    const int type = unwrapped.metaType().id();
    // toUInt() would also turn the text "1", true and 1.0 into 1, and so into PreferDark; these
    // types are refused first.
    if (type == QMetaType::QString || type == QMetaType::Bool || type == QMetaType::Double)
        return ColorScheme::NoPreference;
    bool ok = false;
    const uint number = unwrapped.toUInt(&ok);
    if (!ok)
        return ColorScheme::NoPreference;
    switch (number) {
    case 1: return ColorScheme::PreferDark;
    case 2: return ColorScheme::PreferLight;
    default: return ColorScheme::NoPreference;
    }
}

void ColorSchemePortal::onSettingChanged(const QString &settingNamespace, const QString &key,
                                         const QDBusVariant &value)
{
    // The signal covers the portal's other settings too. They must be dropped before m_changeSeen
    // is set, or an unrelated change would discard the pending reply.
    if (settingNamespace != QLatin1String(kNamespace) || key != QLatin1String(kKey))
        return;
    m_changeSeen = true;
    update(fromPortalValue(value.variant()));
}

void ColorSchemePortal::update(ColorScheme scheme)
{
    if (scheme == m_scheme)
        return;
    // Stored before the signal, so a handler that asks this object sees the new scheme.
    m_scheme = scheme;
    emit colorSchemeChanged(scheme);
}

/*
 * Reads one desktop setting over D-Bus and reports it through valueArrived. start() subscribes to
 * change signals, then askWith() sends an asynchronous query whose answer is handled later from
 * the event loop. Both paths strip nested variants with unwrapped() before emitting. They share
 * m_changeSeen: once a matching change has arrived, a late query answer is dropped, so an old
 * value cannot overwrite a newer one.
 */
#include "Platform/Desktop/SettingsPortalKey.h"

#include "Logging/Logger.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <utility>

static const QString kSettingsPortalComponent = QStringLiteral("theme");

SettingsPortalKey::SettingsPortalKey(QDBusConnection bus, QString settingNamespace, QString key, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_namespace(std::move(settingNamespace))
    , m_key(std::move(key))
{
}

void SettingsPortalKey::start()
{
    // A disconnected bus leaves m_started false, so a later call can still try.
    if (m_started || !m_bus.isConnected())
        return;
    m_started = true;
    // Without the registration QtDBus cannot deliver the signal's variant argument and
    // the connection fails without a word.
    qRegisterMetaType<QDBusVariant>();
    // Subscribing before asking leaves no gap in which a change could go unnoticed.
    m_bus.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface),
                  QStringLiteral("SettingChanged"), this, SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    // ReadOne is the current call; portals older than it only know Read.
    askWith(QStringLiteral("ReadOne"), true);
}

void SettingsPortalKey::askWith(const QString &method, bool fallBack)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                       QString::fromLatin1(kInterface), method);
    call << m_namespace << m_key;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, fallBack](QDBusPendingCallWatcher *answer) {
        answer->deleteLater();
        const QDBusPendingReply<QVariant> reply = *answer;
        // A change announced while the question was out is newer than this answer.
        if (m_changeSeen)
            return;
        if (reply.isError()) {
            // Only an unknown method leads to a second call; that one passes false, so at most two
            // queries go out.
            if (fallBack && reply.error().type() == QDBusError::UnknownMethod) {
                askWith(QStringLiteral("Read"), false);
                return;
            }
            Logger::shared().debug(
                kSettingsPortalComponent,
                {"No ", pub(m_namespace), " ", pub(m_key), " from the settings portal: ", pub(reply.error().name())});
            return;
        }
        emit valueArrived(unwrapped(reply.value()));
    });
}

QVariant SettingsPortalKey::unwrapped(const QVariant &value)
{
    QVariant result = value;
    // A value of 1 inside two variants takes two rounds to come out as 1; a plain value passes
    // through unchanged.
    while (result.metaType() == QMetaType::fromType<QDBusVariant>())
        result = result.value<QDBusVariant>().variant();
    return result;
}

void SettingsPortalKey::onSettingChanged(const QString &settingNamespace, const QString &key, const QDBusVariant &value)
{
    // The subscription filters on no arguments, so changes to other settings arrive here too.
    if (settingNamespace != m_namespace || key != m_key)
        return;
    m_changeSeen = true;
    emit valueArrived(unwrapped(value.variant()));
}

#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QVariant>

// One setting of the desktop's settings portal (org.freedesktop.portal.Settings): its value
// when asked at start, then every change announced by SettingChanged. Calls never block:
// values arrive from the event loop, and without a portal none arrives. Values are handed
// over unwrapped from however many variants they came in.
//
// Main thread only.
class SettingsPortalKey : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kService = "org.freedesktop.portal.Desktop";
    static constexpr const char *kPath = "/org/freedesktop/portal/desktop";
    static constexpr const char *kInterface = "org.freedesktop.portal.Settings";

    SettingsPortalKey(QDBusConnection bus, QString settingNamespace, QString key, QObject *parent = nullptr);

    // Subscribes to changes, then asks for the current value. Once only.
    void start();

    // A value with every variant around it taken off.
    static QVariant unwrapped(const QVariant &value);

signals:
    void valueArrived(const QVariant &value);

private slots:
    void onSettingChanged(const QString &settingNamespace, const QString &key, const QDBusVariant &value);

private:
    void askWith(const QString &method, bool fallBack);

    QDBusConnection m_bus;
    const QString m_namespace;
    const QString m_key;
    bool m_started = false;
    bool m_changeSeen = false;
};

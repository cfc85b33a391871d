#pragma once

#include "support/PrivateSessionBus.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

// The desktop's settings portal, as far as one setting goes, to publish on a private bus.
// It knows Read only and answers with the value wrapped in a second variant, as older
// portals do; `CurrentSettingsPortal` adds ReadOne, which answers the bare value.
class FakeSettingsPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    static constexpr const char *kService = "org.freedesktop.portal.Desktop";
    static constexpr const char *kPath = "/org/freedesktop/portal/desktop";

    FakeSettingsPortal(QString settingNamespace, QString key)
        : m_namespace(std::move(settingNamespace))
        , m_key(std::move(key))
    {
    }

    uint value = 0;
    int reads = 0;

    // Any setting may change; the value answered changes with it.
    void change(const QString &settingNamespace, const QString &key, uint newValue)
    {
        value = newValue;
        emit SettingChanged(settingNamespace, key, QDBusVariant(QVariant(newValue)));
    }

    ~FakeSettingsPortal() override { unpublish(); }

    // Publishes the fake under the portal's name on its own connection of `bus`.
    bool publish(PrivateSessionBus &bus, const QString &connectionName)
    {
        m_service.emplace(bus.connect(connectionName));
        return m_service->registerObject(QString::fromLatin1(kPath), this,
                                         QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)
            && m_service->registerService(QString::fromLatin1(kService));
    }

    void unpublish()
    {
        if (!m_service)
            return;
        m_service->unregisterService(QString::fromLatin1(kService));
        m_service->unregisterObject(QString::fromLatin1(kPath));
        m_service.reset();
    }

    static QVariant wrapped(const QVariant &inner, int times)
    {
        QVariant result = inner;
        for (int i = 0; i < times; ++i)
            result = QVariant::fromValue(QDBusVariant(result));
        return result;
    }

public slots:
    QDBusVariant Read(const QString &settingNamespace, const QString &key)
    {
        ++reads;
        if (isOurs(settingNamespace, key))
            return QDBusVariant(wrapped(QVariant(value), 1));
        return QDBusVariant(QVariant(QString()));
    }

signals:
    void SettingChanged(const QString &settingNamespace, const QString &key, const QDBusVariant &value);

protected:
    bool isOurs(const QString &settingNamespace, const QString &key) const
    {
        return settingNamespace == m_namespace && key == m_key;
    }

private:
    QString m_namespace;
    QString m_key;
    std::optional<QDBusConnection> m_service;
};

class CurrentSettingsPortal : public FakeSettingsPortal {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    using FakeSettingsPortal::FakeSettingsPortal;

    int readOnes = 0;

public slots:
    QDBusVariant ReadOne(const QString &settingNamespace, const QString &key)
    {
        ++readOnes;
        if (isOurs(settingNamespace, key))
            return QDBusVariant(QVariant(value));
        return QDBusVariant(QVariant(QString()));
    }
};

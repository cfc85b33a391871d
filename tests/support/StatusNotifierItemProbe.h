#pragma once

#include "support/WaitUntil.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QImage>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

// What a desktop's tray host does with a registered StatusNotifierItem: read its icon,
// tooltip and menu, and send it clicks. Every call is asynchronous and waited for with
// the event loop turning, so the item may live in the same process (QSystemTrayIcon
// answers on the main thread). Pair it with FakeStatusNotifierWatcher.
class StatusNotifierItemProbe {
public:
    struct ToolTip {
        QString iconName;
        QString title;
        QString description;
    };

    // One row of the item's menu (com.canonical.dbusmenu), children in menu order.
    struct MenuItem {
        int id = 0;
        QString label;
        QString type; // "separator" or empty
        bool enabled = true;
        bool visible = true;
        QList<MenuItem> children;

        // The first row at any depth whose label, mnemonic marks removed, equals `text`.
        const MenuItem *find(const QString &text) const;
        // Labels of the direct children, separators as "-".
        QStringList labels() const;
    };

    // `service` is the bus name the item registered under.
    explicit StatusNotifierItemProbe(QString service, int timeoutMs = int(kWaitLimit.count()));
    ~StatusNotifierItemProbe();
    StatusNotifierItemProbe(const StatusNotifierItemProbe &) = delete;
    StatusNotifierItemProbe &operator=(const StatusNotifierItemProbe &) = delete;

    // Every pixmap the item offers, converted from ARGB32 in network order; empty on failure.
    QList<QImage> iconPixmaps();
    // The offered pixmap of this width, if any.
    std::optional<QImage> iconPixmap(int size);
    std::optional<ToolTip> toolTip();
    // Any other property of org.kde.StatusNotifierItem (Title, Status, Menu, ItemIsMenu …).
    QVariant property(const QString &name);

    bool activate(int x = 0, int y = 0);
    bool contextMenu(int x = 0, int y = 0);

    // The menu as a host shows it: AboutToShow on the root, then the whole layout.
    std::optional<MenuItem> openMenu();
    std::optional<MenuItem> menuLayout();
    bool clickMenuItem(int id);

    QString lastError() const { return m_lastError; }

private:
    std::optional<QDBusMessage> call(const QString &path, const QString &interface, const QString &method,
                                     const QVariantList &arguments);
    QString menuPath();

    QString m_service;
    int m_timeoutMs;
    QString m_connectionName;
    QDBusConnection m_bus;
    QString m_lastError;
};

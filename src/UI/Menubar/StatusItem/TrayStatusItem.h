#pragma once

#include "Platform/Scheduler.h"
#include "UI/Menubar/StatusItem/StatusItemButton.h"
#include "UI/Menubar/StatusItem/StatusItemPresentation.h"
#include "UI/Menubar/StatusItem/StatusItemRenderer.h"

#include <QDBusConnection>
#include <QIcon>
#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QDBusServiceWatcher;

// The tray item over QSystemTrayIcon: the presentation drawn into its icon, the spoken
// label and value in its tooltip, clicks and the status menu passed on.
//
// Qt picks the tray protocol once per process, when the first QSystemTrayIcon is made:
// StatusNotifierItem when a panel's watcher is on the session bus, else the X11 tray. A
// program started at login before its panel would be stuck on a protocol nobody shows. So
// the icon is only made once a tray is there: at once when the watcher or an X11 tray is,
// else when the watcher appears or (on X11) an X11 tray is found, however late: a desktop's
// tray extension may be turned on long after the login.
class TrayStatusItem : public QObject, public StatusItemButton {
    Q_OBJECT
public:
    static constexpr auto kWatcherService = "org.kde.StatusNotifierWatcher";

    struct Options {
        QDBusConnection bus = QDBusConnection::sessionBus();
        std::function<bool()> x11TrayPresent; // default: XEmbedTray::isPresent
        Scheduler scheduler;                  // default: Scheduling::continuous()
        // How often an X11 tray is looked for while no tray is there. An X11 tray announces
        // itself to nobody who asks for it the way the watcher's name does, and an icon made
        // for it before it is there would fix the process on that protocol, so a watcher that
        // came later would never get the item.
        std::chrono::milliseconds x11TrayCheck = std::chrono::seconds(5);
        // Whether an X11 tray can be there at all: on X11 only (Wayland has none, and Qt's
        // X11 icon would show nowhere). Default: whether the application runs on X11.
        std::optional<bool> onX11;
        // What the tray host says of its panel: dark, light, or nothing (then the icon reads
        // on either, StatusItemRenderer::Panel). Default nothing: no host we know says.
        std::function<std::optional<bool>()> darkPanel;
        std::shared_ptr<StatusItemRenderer> renderer; // default: logo from the resource folder
    };

    explicit TrayStatusItem(QObject *parent = nullptr);
    explicit TrayStatusItem(Options options, QObject *parent = nullptr);
    ~TrayStatusItem() override;

    void apply(const StatusItemPresentation &presentation) override;
    void setVisible(bool visible) override;
    bool isVisible() const override;
    std::optional<QRect> frameOnScreen() const override;
    // Outside a menu refresh: opens `menu` at the pointer and returns when it closes. While
    // a StatusNotifierItem host is opening the item's exported menu (see below), `menu`'s
    // actions move into that menu instead, and the call returns at once: the host shows
    // it, and the actions live until the next refresh.
    void popUpMenu(QMenu &menu) override;
    void setClickHandler(ClickHandler handler) override;

    // The tooltip of a presentation: the item's name, then the spoken value on a line of its own.
    static QString toolTipText(const StatusItemPresentation &presentation);

    // For tests: the live icon (null while no tray is there), and the protocol it was made for.
    QSystemTrayIcon *trayIcon() const { return m_icon; }
    bool usesStatusNotifier() const { return m_onStatusNotifier; }
    QIcon currentIcon() const { return m_iconImage; }
    QString currentToolTip() const { return m_toolTip; }

signals:
    // The QSystemTrayIcon has been made: a tray is there, or the wait for one is over.
    void trayIconCreated();

private:
    void watcherAppeared();
    void createIcon(bool statusNotifier);
    void activated(QSystemTrayIcon::ActivationReason reason);
    void refreshHostMenu();
    void render();

    Options m_options;
    QDBusServiceWatcher *m_watcher = nullptr;
    QPointer<QSystemTrayIcon> m_icon;
    bool m_onStatusNotifier = false;
    void lookForX11Tray();

    Cancel m_cancelWait;

    std::optional<StatusItemPresentation> m_presentation;
    QIcon m_iconImage;
    QString m_toolTip;
    bool m_visible = false;
    ClickHandler m_clickHandler;

    // StatusNotifierItem hosts show the item's menu themselves from what Qt exports over
    // D-Bus; before they do, they ask for it to be brought up to date, which is when the
    // status menu is built.
    QMenu m_hostMenu;
    bool m_refreshingHostMenu = false;
};

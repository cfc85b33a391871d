#include "UI/Menubar/StatusItem/TrayStatusItem.h"

#include "Logging/Logger.h"
#include "Platform/Scheduling.h"
#include "Platform/Desktop/XEmbedTray.h"
#include "UI/Theme/AppTheme.h"
#include "UI/Theme/ThemeNotifier.h"

#include <QCursor>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QGuiApplication>

namespace {

const QString kTrayComponent = QStringLiteral("menubar");

} // namespace

TrayStatusItem::TrayStatusItem(QObject *parent)
    : TrayStatusItem(Options{}, parent)
{
}

TrayStatusItem::TrayStatusItem(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    if (!m_options.x11TrayPresent)
        m_options.x11TrayPresent = [] { return XEmbedTray::isPresent(); };
    if (!m_options.scheduler)
        m_options.scheduler = Scheduling::continuous();
    if (!m_options.darkPanel)
        m_options.darkPanel = [] { return std::optional<bool>(); };
    if (!m_options.renderer)
        m_options.renderer = std::make_shared<StatusItemRenderer>();
    if (!m_options.onX11)
        m_options.onX11 = QGuiApplication::platformName() == QLatin1String("xcb");

    connect(&m_hostMenu, &QMenu::aboutToShow, this, &TrayStatusItem::refreshHostMenu);
    connect(&ThemeNotifier::shared(), &ThemeNotifier::themeDidChange, this, &TrayStatusItem::render);

    const QString watcherService = QString::fromLatin1(kWatcherService);
    m_watcher = new QDBusServiceWatcher(watcherService, m_options.bus, QDBusServiceWatcher::WatchForRegistration, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, &TrayStatusItem::watcherAppeared);

    QDBusConnectionInterface *busInterface = m_options.bus.isConnected() ? m_options.bus.interface() : nullptr;
    if (busInterface && busInterface->isServiceRegistered(watcherService)) {
        createIcon(true);
    } else if (*m_options.onX11 && m_options.x11TrayPresent()) {
        createIcon(false);
    } else {
        Logger::shared().info(kTrayComponent, "No tray yet; waiting for the panel");
        if (*m_options.onX11)
            lookForX11Tray();
    }
}

void TrayStatusItem::lookForX11Tray()
{
    m_cancelWait = m_options.scheduler(m_options.x11TrayCheck, [this] {
        m_cancelWait = nullptr;
        if (m_icon)
            return;
        if (m_options.x11TrayPresent())
            createIcon(false);
        else
            lookForX11Tray();
    });
}

TrayStatusItem::~TrayStatusItem()
{
    if (m_cancelWait)
        m_cancelWait();
    delete m_icon;
}

void TrayStatusItem::watcherAppeared()
{
    // A panel restarting is followed by Qt itself: its item registers with the new watcher.
    // An icon already made for the X11 tray stays there: Qt 6.4 would make a new one for
    // that tray again, having chosen the protocol for the whole process.
    if (m_icon)
        return;
    if (m_cancelWait) {
        m_cancelWait();
        m_cancelWait = nullptr;
    }
    createIcon(true);
}

void TrayStatusItem::createIcon(bool statusNotifier)
{
    m_onStatusNotifier = statusNotifier;
    m_icon = new QSystemTrayIcon(this);
    connect(m_icon, &QSystemTrayIcon::activated, this, &TrayStatusItem::activated);
    // Only StatusNotifierItem hosts show the exported menu themselves; the X11 tray would
    // open it on a right click and report the click too, so there the click alone counts.
    if (statusNotifier)
        m_icon->setContextMenu(&m_hostMenu);
    m_icon->setIcon(m_iconImage);
    m_icon->setToolTip(m_toolTip);
    m_icon->setVisible(m_visible);
    emit trayIconCreated();
}

void TrayStatusItem::apply(const StatusItemPresentation &presentation)
{
    m_presentation = presentation;
    render();
}

void TrayStatusItem::render()
{
    if (!m_presentation)
        return;
    const std::optional<bool> said = m_options.darkPanel();
    // Without a word from the host the theme's appearance is the best guess at its panel.
    const StatusItemRenderer::Panel panel =
        said ? StatusItemRenderer::Panel{*said, false} : StatusItemRenderer::Panel{AppTheme::current().isDark, true};
    const QIcon icon = m_options.renderer->icon(*m_presentation, panel);
    const QString toolTip = toolTipText(*m_presentation);
    // A ring is redrawn only every 3 degrees and comes back as the same icon in between:
    // the host is not sent a new icon every second for nothing.
    if (icon.cacheKey() != m_iconImage.cacheKey()) {
        m_iconImage = icon;
        if (m_icon)
            m_icon->setIcon(m_iconImage);
    }
    if (toolTip != m_toolTip) {
        m_toolTip = toolTip;
        if (m_icon)
            m_icon->setToolTip(m_toolTip);
    }
}

QString TrayStatusItem::toolTipText(const StatusItemPresentation &presentation)
{
    const std::optional<QString> value = presentation.accessibilityValue();
    QString text = StatusItemPresentation::accessibilityLabel();
    if (value)
        text += QLatin1Char('\n') + *value;
    return text;
}

void TrayStatusItem::setVisible(bool visible)
{
    m_visible = visible;
    if (m_icon)
        m_icon->setVisible(visible);
}

bool TrayStatusItem::isVisible() const
{
    // Qt's X11 icon outlives its tray (a panel restarting) and waits for the next one.
    return m_visible && m_icon && (m_onStatusNotifier || m_options.x11TrayPresent());
}

std::optional<QRect> TrayStatusItem::frameOnScreen() const
{
    if (!m_icon)
        return std::nullopt;
    const QRect frame = m_icon->geometry();
    if (frame.isEmpty())
        return std::nullopt;
    return frame;
}

void TrayStatusItem::setClickHandler(ClickHandler handler)
{
    m_clickHandler = std::move(handler);
}

void TrayStatusItem::activated(QSystemTrayIcon::ActivationReason reason)
{
    if (!m_clickHandler)
        return;
    // The keys held now, asked of the display: what Qt last saw is stale once a key was let
    // go over another program's window (Ctrl+W closing one of ours, its Ctrl released
    // elsewhere), and a host's click carries none of its own. A stale Ctrl would turn every
    // click into the status menu.
    const Qt::KeyboardModifiers held = QGuiApplication::queryKeyboardModifiers();
    // A double click arrives after its first click's Trigger; passing it on would toggle
    // the panel twice.
    if (reason == QSystemTrayIcon::Trigger)
        m_clickHandler(StatusItemClick::Primary, held);
    else if (reason == QSystemTrayIcon::Context)
        m_clickHandler(StatusItemClick::Secondary, held);
}

void TrayStatusItem::refreshHostMenu()
{
    if (!m_clickHandler || m_refreshingHostMenu)
        return;
    m_refreshingHostMenu = true;
    m_clickHandler(StatusItemClick::Secondary, QGuiApplication::queryKeyboardModifiers());
    m_refreshingHostMenu = false;
}

void TrayStatusItem::popUpMenu(QMenu &menu)
{
    if (!m_refreshingHostMenu) {
        menu.exec(QCursor::pos());
        return;
    }
    // The host's menu is shown from these actions after the caller's menu is gone, so they
    // change owner; the previous ones go with clear().
    m_hostMenu.clear();
    const QList<QAction *> actions = menu.actions();
    for (QAction *action : actions) {
        if (action->parent() == &menu)
            action->setParent(&m_hostMenu);
        m_hostMenu.addAction(action);
    }
}

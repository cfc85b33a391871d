/*
 * Builds the preferences window around a QML file and keeps its position between runs. The
 * constructor sets the size and the properties, loads the QML, hands the updater to the Updates
 * tab, then centres the window and lets a saved position override that. Later position changes are
 * written to the user defaults while the window is visible. The preferences, updater, defaults and
 * account objects are borrowed and must outlive the window.
 */
#include "UI/PreferencesWindow.h"

#include "Preferences/PreferencesManager.h"
#include "Settings/UserDefaults.h"
#include "UI/Menubar/Theme/MenubarQmlTheme.h"
#include "UI/Menubar/Theme/MenubarTheme.h"
#include "UI/Views/UpdatesPreferencesContent.h"
#include "Updates/UpdateChecking.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>

PreferencesWindow::PreferencesWindow(PreferencesManager &preferences, UpdateChecking &updater,
                                     UserDefaults &frameDefaults, Account account)
    : m_frameDefaults(frameDefaults)
    , m_theme(std::make_unique<MenubarQmlTheme>())
    , m_window(std::make_unique<QQuickView>())
{
    // Padding on both sides gives 450 + 24 = 474 by 580 + 24 = 604.
    const QSize size(kTabWidth + 2 * kPadding, kTabHeight + 2 * kPadding);
    m_window->setTitle(QStringLiteral("Wendelbrook Preferences"));
    m_window->setColor(MenubarTheme::settingsBackground());
    m_window->setFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint
                       | Qt::WindowMinimizeButtonHint);
    // Equal minimum and maximum sizes keep the user from resizing the window; the root item is
    // fitted to it below.
    m_window->setMinimumSize(size);
    m_window->setMaximumSize(size);
    m_window->resize(size);
    m_window->setResizeMode(QQuickView::SizeRootObjectToView);
    // Initial properties apply when the root object is created, so they must be set before
    // setSource. The theme is passed as a raw pointer: m_theme is declared before m_window and is
    // therefore destroyed after it.
    m_window->setInitialProperties({{QStringLiteral("preferences"), QVariant::fromValue<QObject *>(&preferences)},
                                    {QStringLiteral("theme"), QVariant::fromValue<QObject *>(m_theme.get())},
                                    {QStringLiteral("tabTitles"), tabTitles()},
                                    {QStringLiteral("account"), QVariant::fromValue<QObject *>(account.manager)},
                                    {QStringLiteral("privacy"), QVariant::fromValue<QObject *>(account.privacy)}});
    m_window->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Wendelbrook/PreferencesWindow.qml")));
    // The Updates tab learns the updater from C++: QML has no type for the interface.
    if (QQuickItem *root = m_window->rootObject()) {
        // Found by its object name, so the name in the QML must stay "updatesContent"; without a
        // match the tab gets no updater.
        if (auto *updates = root->findChild<UpdatesPreferencesContent *>(QStringLiteral("updatesContent")))
            updates->setUpdater(&updater);
    }
    if (QScreen *screen = QGuiApplication::primaryScreen())
        m_window->setPosition(screen->availableGeometry().center() - QPoint(size.width() / 2, size.height() / 2));
    // Centred first, then a frame saved by an earlier run wins.
    restoreFrame();
    // Connected only after the window is placed, so that centring it does not overwrite the saved
    // frame. The window is the context, which ends the connection with it.
    QObject::connect(m_window.get(), &QWindow::xChanged, m_window.get(), [this] { saveFrame(); });
    QObject::connect(m_window.get(), &QWindow::yChanged, m_window.get(), [this] { saveFrame(); });
}

// Defined here, where the types held by the unique pointers are complete.
PreferencesWindow::~PreferencesWindow() = default;

QStringList PreferencesWindow::tabTitles()
{
    return {QStringLiteral("General"), QStringLiteral("Account"), QStringLiteral("Timer"), QStringLiteral("Audio"),
            QStringLiteral("Updates")};
}

void PreferencesWindow::present()
{
    // Also serves a window that is already open: it is raised and asks for focus.
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}

void PreferencesWindow::restoreFrame()
{
    const QVariantList frame = m_frameDefaults.arrayValue(QString::fromLatin1(kFrameKey));
    // Anything but four numbers' worth of entries, such as nothing saved yet, leaves the window
    // centred.
    if (frame.size() != 4)
        return;
    // Only the position is restored; the stored width and height are ignored because the size is
    // fixed.
    const QPoint origin(frame.at(0).toInt(), frame.at(1).toInt());
    // A frame from a screen that is gone would open the window out of reach.
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen->availableGeometry().intersects(QRect(origin, m_window->size()))) {
            m_window->setPosition(origin);
            return;
        }
    }
}

void PreferencesWindow::saveFrame()
{
    // Positions set while the window is hidden are not the user's choice and are not stored.
    if (!m_window->isVisible())
        return;
    const QRect frame = m_window->geometry();
    m_frameDefaults.set(QString::fromLatin1(kFrameKey),
                        QVariantList{frame.x(), frame.y(), frame.width(), frame.height()});
}

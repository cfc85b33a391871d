#include "UI/Welcome/WelcomeWindowController.h"

#include "Networking/Account/OAuthManager.h"
#include "UI/Menubar/StatusItem/StatusItemPresentation.h"
#include "UI/Menubar/StatusItem/StatusItemRenderer.h"
#include "UI/Menubar/Theme/MenubarQmlTheme.h"
#include "UI/Menubar/Theme/MenubarTheme.h"
#include "UI/Welcome/WelcomeModel.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>

namespace {

// The tray item's logo as QML sees it: image://welcome/logo.
class LogoProvider : public QQuickImageProvider {
public:
    explicit LogoProvider(QImage logo)
        : QQuickImageProvider(QQuickImageProvider::Image)
        , m_logo(std::move(logo))
    {
    }
    QImage requestImage(const QString &, QSize *size, const QSize &) override
    {
        if (size)
            *size = m_logo.size();
        return m_logo;
    }

private:
    QImage m_logo;
};

} // namespace

WelcomeWindowController::WelcomeWindowController(WelcomePreference preference, QImage logo, Actions actions,
                                                 QObject *parent)
    : QObject(parent)
    , m_preference(preference)
    , m_logo(std::move(logo))
    , m_actions(std::move(actions))
{
}

QImage WelcomeWindowController::trayLogo(StatusItemRenderer &renderer, bool dark)
{
    return renderer.image(StatusItemPresentation::logo(), dark, 64);
}

WelcomeWindowController::~WelcomeWindowController()
{
    // A window hides while it is destroyed; that must not reach this half-gone controller.
    if (m_window)
        m_window->disconnect(this);
    delete m_window;
    delete m_model;
}

void WelcomeWindowController::show(bool isSignedIn)
{
    if (m_window) {
        if (m_model)
            m_model->setSignedIn(signedIn(isSignedIn));
        m_window->raise();
        m_window->requestActivate();
        return;
    }
    auto *model = new WelcomeModel(signedIn(isSignedIn), m_preference.isHiddenOnLaunch());
    if (OAuthManager *account = m_actions.account) {
        // For as long as this opening's model lives.
        connect(account, &OAuthManager::currentTokenChanged, model, [model, account = QPointer<OAuthManager>(account)] {
            if (account)
                model->setSignedIn(account->isSignedIn());
        });
    }
    WelcomePreference preference = m_preference;
    model->onHiddenChange = [preference](bool hidden) mutable { preference.setHiddenOnLaunch(hidden); };
    QPointer<WelcomeWindowController> self(this);
    model->onPrimary = [self] {
        if (self)
            self->performPrimaryAction();
    };

    // The window's own colour is fixed when it opens; the view re-reads the theme when it changes.
    auto *window = new QQuickView();
    // Goes with its window, which may outlive this opening by a turn of the event loop.
    auto *theme = new MenubarQmlTheme(window);
    window->engine()->addImageProvider(QStringLiteral("welcome"), new LogoProvider(m_logo));
    window->setTitle(QStringLiteral("Wendelbrook"));
    window->setColor(MenubarTheme::background());
    window->setResizeMode(QQuickView::SizeViewToRootObject);
    window->setInitialProperties({{QStringLiteral("model"), QVariant::fromValue<QObject *>(model)},
                                  {QStringLiteral("theme"), QVariant::fromValue<QObject *>(theme)}});
    window->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Wendelbrook/WelcomeView.qml")));
    window->setFlags((window->flags() & ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint))
                     | Qt::WindowCloseButtonHint);
    // Not resizable by the user, but it grows with the help paragraph.
    const auto fix = [window] {
        window->setMinimumSize(window->size());
        window->setMaximumSize(window->size());
    };
    if (QQuickItem *root = window->rootObject()) {
        connect(root, &QQuickItem::heightChanged, window, [self, window, fix, root] {
            // Still where it was put: the layout is settling, or the help came.
            const bool placed = self && self->m_window == window && self->m_placedAt == window->position();
            window->setMaximumSize(QSize(window->width(), int(root->height())));
            window->resize(window->width(), int(root->height()));
            fix();
            if (placed)
                self->centre(*window);
        });
    }
    fix();
    // Its size now is the one before the layout first ran; it grows once the layout is
    // polished, and is centred again then.
    centre(*window);
    connect(window, &QWindow::visibleChanged, this, [this, window](bool visible) {
        if (!visible && window == m_window)
            windowWillClose();
    });

    m_model = model;
    m_window = window;
    window->show();
    window->raise();
    window->requestActivate();
}

void WelcomeWindowController::update(bool isSignedIn)
{
    if (m_model)
        m_model->setSignedIn(signedIn(isSignedIn));
}

bool WelcomeWindowController::signedIn(bool told) const
{
    return m_actions.account ? m_actions.account->isSignedIn() : told;
}

void WelcomeWindowController::centre(QQuickView &window)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame(QPoint(), window.size());
    frame.moveCenter(screen->availableGeometry().center());
    window.setPosition(frame.topLeft());
    m_placedAt = window.position();
}

void WelcomeWindowController::performPrimaryAction()
{
    if (!m_model || !m_window)
        return;
    using MenuBarIconReach::Reach;
    const Reach reach = m_actions.iconReach ? m_actions.iconReach() : Reach::Reachable;
    if (reach != Reach::Reachable) {
        // Asked again, the help follows a tray that has come or gone meanwhile.
        m_model->setTrayMissing(reach == Reach::NoTray);
        m_model->setIconHelpShown(true);
        return;
    }
    // Closing drops the model, so read it first.
    const bool wasSignedIn = m_model->isSignedIn();
    m_window->close();
    if (m_actions.openPanel)
        m_actions.openPanel();
    if (!wasSignedIn && m_actions.beginSignIn)
        m_actions.beginSignIn();
}

void WelcomeWindowController::windowWillClose()
{
    QQuickView *window = m_window;
    WelcomeModel *model = m_model;
    m_window = nullptr;
    m_model = nullptr;
    m_placedAt.reset();
    if (window) {
        disconnect(window, nullptr, this, nullptr);
        window->hide();
        // The close may come from the window's own button handler: release it afterwards.
        window->deleteLater();
    }
    if (model)
        model->deleteLater();
}

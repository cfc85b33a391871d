/*
 * Runs one web window from opening to teardown. show() builds profile, page, view and overlay,
 * then run() starts a hand-off step whose result apply() turns into a page load, a failure or a
 * sign-in. Navigations and HTTP answers go through the policy to execute(), and load endings set
 * the model's phase, which decides whether the overlay is visible. Two things keep late results
 * out: the m_steps stamp for awaited steps and the stale marks in m_loads for page loads. Closing
 * the window saves its frame before teardown() releases everything, and the destructor tears down
 * without saving.
 */
#include "UI/WebShell/Window/WebShellWindowController.h"

#include "Config/AppConfig.h"
#include "Logging/Logger.h"
#include "Networking/AccountApi/WebSessionCodeClient.h"
#include "Platform/Spawn.h"
#include "Settings/UserDefaults.h"
#include "UI/Accessibility/QuickAccessibility.h"
#include "UI/Menubar/Theme/MenubarQmlTheme.h"
#include "UI/Theme/ThemeNotifier.h"
#include "UI/WebShell/Views/WebShellFramePlacement.h"
#include "UI/WebShell/Views/WebShellStatusContent.h"
#include "UI/WebShell/Window/WebShellWindow.h"
#include "UI/WebShell/Window/WebShellWindowPage.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWidget>
#include <QScreen>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHttpRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace {

constexpr const char *kWindowControllerComponent = "web-shell";
// Chromium's net::ERR_ABORTED: a load replaced by another, stopped, or refused by our
// own navigation rules. None of them is a failure of the page.
constexpr int kAborted = -3;

// Any method other than exactly "POST" becomes a GET. Post data is set whenever the body holds a
// value, even an empty one.
QWebEngineHttpRequest webRequest(const HttpRequest &request)
{
    QWebEngineHttpRequest web(request.url,
                              request.method == "POST" ? QWebEngineHttpRequest::Post : QWebEngineHttpRequest::Get);
    for (const auto &[name, value] : request.headers.fields)
        web.setHeader(name, value);
    if (request.body)
        web.setPostData(*request.body);
    return web;
}

// build() reads and saveFrame() writes under this key, so both must use it. The default name gives
// "windowFrame.WendelbrookAppWindow".
QString frameKey(const QString &autosaveName)
{
    return QStringLiteral("windowFrame.") + autosaveName;
}

} // namespace

// m_model is built from m_options, so m_options has to stay declared before it in the class. The
// two callbacks given defaults below are later called without a check; signIn and signOut may stay
// empty and are tested at each call.
WebShellWindowController::WebShellWindowController(WebShellHandoff handoff, WebShellPolicy policy, Options options,
                                                   QObject *parent)
    : QObject(parent)
    , m_handoff(std::move(handoff))
    , m_policy(std::move(policy))
    , m_options(std::move(options))
    , m_model(m_options.slowLoadingAfter, m_options.scheduler)
{
    if (!m_options.setActivationPolicy) {
        m_options.setActivationPolicy = [this](ActivationPolicy::Policy policy) {
            ActivationPolicy::shared().setPolicy(policy);
            if (policy == ActivationPolicy::Policy::Regular && m_window) {
                m_window->raise();
                m_window->activateWindow();
            }
        };
    }
    if (!m_options.openExternally)
        m_options.openExternally = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    connect(&ThemeNotifier::shared(), &ThemeNotifier::themeDidChange, this, [this] {
        if (m_window)
            followAppearance();
    });
}

// Deletes at once rather than through the event loop, which may not turn again. Running in the
// destructor's body, this removes the window and its overlay while m_engine and m_model still
// exist.
WebShellWindowController::~WebShellWindowController()
{
    teardown(Release::Now);
}

void WebShellWindowController::prepareApplication()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

// With a window already open, the new `returnTo` is dropped and m_returnTo keeps the path that
// retry() uses. Otherwise build() has to come before the activation policy, whose callback raises
// m_window.
void WebShellWindowController::show(std::optional<QString> returnTo)
{
    if (m_window) {
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
        return;
    }
    build();
    m_options.setActivationPolicy(ActivationPolicy::Policy::Regular);
    m_window->raise();
    m_window->activateWindow();
    m_returnTo = returnTo;
    run([returnTo](WebShellHandoff &handoff) { return handoff.begin(returnTo); });
}

void WebShellWindowController::retry()
{
    if (!m_window)
        return;
    run([returnTo = m_returnTo](WebShellHandoff &handoff) { return handoff.begin(returnTo); });
}

void WebShellWindowController::closeWindow()
{
    if (m_window)
        m_window->close();
}

void WebShellWindowController::build()
{
    // A new off-the-record profile per opening: the web session of a closed window
    // cannot come back.
    m_profile = new QWebEngineProfile();
    // Appended to the engine's own user agent: a build number of 412 would make it end in "
    // WendelbrookMac/412".
    m_profile->setHttpUserAgent(m_profile->httpUserAgent() + QLatin1Char(' ')
                                + QString::fromLatin1(kUserAgentApplicationName) + AppConfig::buildNumber());
    connect(m_profile, &QWebEngineProfile::downloadRequested, this,
            [](QWebEngineDownloadRequest *download) { download->cancel(); });

    // The page and the status content keep closures that may outlive the controller, since a
    // closed window is deleted later. A null `self` then refuses the navigation or does nothing.
    QPointer<WebShellWindowController> self(this);
    m_page = new WebShellWindowPage(m_profile, [self](const QUrl &url, bool isMainFrame) {
        return self && self->decideNavigation(url, isMainFrame);
    });
    // Failed loads stay on the overlay instead of the engine's own error pages, and an
    // error answer with a body is shown as the service wrote it.
    m_page->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    connect(m_page, &QWebEnginePage::loadingChanged, this, &WebShellWindowController::loadingChanged);
    connect(m_page, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest &request) {
        // The request is never adopted, so no second page or window comes of it.
        execute(m_policy.decideNewWindow(request.requestedUrl()));
    });
    // Camera, microphone and every other device or desktop permission: refused without
    // asking, the window has no way to ask.
    connect(m_page, &QWebEnginePage::featurePermissionRequested, this,
            [this](const QUrl &origin, QWebEnginePage::Feature feature) {
                if (m_page)
                    m_page->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
            });
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this, &WebShellWindowController::renderProcessEnded);

    auto *view = new QWebEngineView();
    // setPage() takes no ownership and the page has no parent, so teardown() has to delete it
    // separately.
    view->setPage(m_page);

    QuickAccessibility::install();
    // Made at the first opening and kept for later ones, unlike the profile, page and window.
    if (!m_engine)
        m_engine = std::make_unique<QQmlEngine>();
    auto *overlay = new QQuickWidget(m_engine.get(), nullptr);
    overlay->setResizeMode(QQuickWidget::SizeRootObjectToView);
    m_window = new WebShellWindow(view, overlay);
    m_window->setWindowTitle(AppConfig::appName());
    m_window->setObjectName(QString::fromLatin1(kAutosaveName));
    connect(m_window, &WebShellWindow::closing, this, &WebShellWindowController::windowClosing);

    m_statusContent = new WebShellStatusContent(
        &m_model,
        [self] {
            if (self)
                self->retry();
        },
        [self] {
            if (self && self->m_options.signOut)
                self->m_options.signOut();
        },
        m_window);
    auto *theme = new MenubarQmlTheme(m_window);
    QQmlComponent component(m_engine.get(),
                            QUrl(QStringLiteral("qrc:/qt/qml/Wendelbrook/WebShell/WebShellStatusView.qml")));
    QObject *root = component.createWithInitialProperties(
        {{QStringLiteral("content"), QVariant::fromValue<QObject *>(m_statusContent.data())},
         {QStringLiteral("theme"), QVariant::fromValue<QObject *>(theme)}});
    // A component that failed gives a null root and lands in the else branch too, where deleting
    // null is harmless. The window still opens, without a status item.
    if (auto *item = qobject_cast<QQuickItem *>(root)) {
        // Two parents for two purposes: the visual parent puts the item into the overlay's scene,
        // the QObject parent makes the overlay delete it.
        item->setParentItem(overlay->quickWindow()->contentItem());
        item->setParent(overlay);
        m_window->setOverlayItem(item);
        item->forceActiveFocus();
    } else {
        delete root;
        Logger::shared().error(kWindowControllerComponent,
                               {"Status overlay failed to load: ", priv(component.errorString())});
    }
    // The window is the connection's context, so the connection goes when the window does. The
    // direct call below sets the first visibility, since nothing in build() has changed the phase.
    connect(&m_model, &WebShellModel::phaseChanged, m_window, [this] { updateOverlay(); });
    updateOverlay();
    followAppearance();

    std::optional<WebShellFramePlacement::Frame> saved;
    if (m_options.autosaveName) {
        UserDefaults &store = m_options.frameStore ? *m_options.frameStore : UserDefaults::standard();
        saved = WebShellFramePlacement::read(store.object(frameKey(*m_options.autosaveName)));
    }
    // Available geometry leaves out panels and docks where the platform reports them. With no
    // primary screen the window gets no explicit geometry.
    if (QScreen *primary = QGuiApplication::primaryScreen()) {
        QList<QRect> screens;
        for (QScreen *screen : QGuiApplication::screens())
            screens.append(screen->availableGeometry());
        m_window->setGeometry(WebShellFramePlacement::place(
            saved, WebShellWindow::kInitialSize, WebShellWindow::kMinimumSize, screens, primary->availableGeometry()));
    }
    m_window->show();
}

// Starts a step that replaces the one before it: advancing m_steps outdates the earlier stamp, so
// runStep() drops that step's result if it still arrives.
void WebShellWindowController::run(StepFunction step)
{
    const Generation::Stamp stamp = m_steps.advance();
    // Marked before the Stop below, so that the endings it causes are already stale when
    // loadingChanged() sees them.
    for (bool &stale : m_loads)
        stale = true;
    if (m_page)
        m_page->triggerAction(QWebEnginePage::Stop);
    m_model.setPhase(WebShellPhase::loading());
    spawn(QStringLiteral("web-shell hand-off"),
          runStep(QPointer<WebShellWindowController>(this), stamp, step(m_handoff)));
}

// Static and given a guarded pointer because the controller can be deleted while the step is
// awaited. Nothing of it is touched after resuming until both checks pass.
QCoro::Task<> WebShellWindowController::runStep(QPointer<WebShellWindowController> self, Generation::Stamp stamp,
                                                QCoro::Task<WebShellHandoff::Step> step)
{
    const WebShellHandoff::Step result = co_await std::move(step);
    if (!stamp.isCurrent() || !self)
        co_return;
    self->apply(result);
}

void WebShellWindowController::apply(const WebShellHandoff::Step &step)
{
    switch (step.kind) {
    case WebShellHandoff::Step::Kind::Fail:
        if (m_page)
            m_page->triggerAction(QWebEnginePage::Stop);
        m_model.setPhase(WebShellPhase::failed(step.failure));
        break;
    case WebShellHandoff::Step::Kind::Load:
        if (m_page)
            m_page->load(webRequest(step.request));
        break;
    case WebShellHandoff::Step::Kind::SignIn:
        // Closing comes first, so teardown and the switch to Accessory are done before signIn
        // runs. `step` lives in runStep()'s frame and survives that.
        closeWindow();
        if (m_options.signIn)
            m_options.signIn();
        break;
    }
}

// Returns whether the navigation or answer may go ahead. The new-window handler ignores the
// result, so Allow has no effect there.
bool WebShellWindowController::execute(const WebShellPolicy::Decision &decision)
{
    switch (decision.kind) {
    case WebShellPolicy::Decision::Kind::Allow:
        return true;
    case WebShellPolicy::Decision::Kind::Cancel:
        return false;
    case WebShellPolicy::Decision::Kind::OpenExternally: {
        // Handed over once the engine's callback has returned.
        QTimer::singleShot(0, this, [this, url = decision.url] { m_options.openExternally(url); });
        return false;
    }
    case WebShellPolicy::Decision::Kind::Reauthenticate:
        // Not inside the engine's callback: the new step stops the page.
        QTimer::singleShot(0, this, [this] {
            // The window may have closed before the timer fired; a hand-off would then start with
            // nothing to show it.
            if (m_window)
                run([](WebShellHandoff &handoff) { return handoff.reauthenticate(); });
        });
        return false;
    case WebShellPolicy::Decision::Kind::Fail:
        // Outdates a step still being awaited, so its result cannot replace this failure.
        m_steps.advance();
        m_model.setPhase(WebShellPhase::failed(decision.failure));
        return false;
    }
    return false;
}

// An empty URL is refused in every frame. Other subframe navigations are allowed without asking
// the policy, which judges the main frame alone.
bool WebShellWindowController::decideNavigation(const QUrl &url, bool isMainFrame)
{
    if (url.isEmpty())
        return false;
    if (!isMainFrame)
        return true;
    return execute(m_policy.decideMainFrame(url));
}

// Pairs each ending with the oldest recorded start. If load A runs when run() is called, m_loads
// goes from [false] to [true]; load B makes it [true, false]. A's ending pops true and is ignored,
// B's pops false and counts. An ending without a recorded start counts as current.
void WebShellWindowController::loadingChanged(const QWebEngineLoadingInfo &info)
{
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
        m_loads.push_back(false);
        return;
    }
    bool current = true;
    if (!m_loads.empty()) {
        current = !m_loads.front();
        m_loads.pop_front();
    }
    if (!current || !m_window)
        return;
    // Tested before the load status, so an HTTP answer is judged by its code even if the load is
    // reported as failed. A 404 that the policy allows goes to finishLoad(), not failLoad().
    if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain) {
        // The answer's status: only the redeem post's own answer can fail the window.
        const WebShellPolicy::Decision decision = m_policy.decideResponse(info.url(), info.errorCode());
        if (!execute(decision))
            return;
        finishLoad(info.url());
        return;
    }
    if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus)
        finishLoad(info.url());
    else
        failLoad(info);
}

void WebShellWindowController::finishLoad(const QUrl &url)
{
    if (url.scheme() == QLatin1String("about"))
        return;
    // Only Loading becomes Ready: a failure set while the page was still loading stays until run()
    // sets Loading again.
    if (m_model.phase().kind == WebShellPhase::Kind::Loading)
        m_model.setPhase(WebShellPhase::ready());
}

void WebShellWindowController::failLoad(const QWebEngineLoadingInfo &info)
{
    // apply() stops the page for a Fail step without marking its loads stale. Without this return,
    // that stop could replace the step's own failure with Unavailable.
    if (info.status() == QWebEngineLoadingInfo::LoadStoppedStatus || info.errorCode() == kAborted)
        return;
    Logger::shared().error(kWindowControllerComponent,
                           {"Page failed to load: ",
                            priv(QStringLiteral("%1 code %2").arg(int(info.errorDomain())).arg(info.errorCode()))});
    m_model.setPhase(WebShellPhase::failed(WebShellFailure::Unavailable));
}

void WebShellWindowController::renderProcessEnded()
{
    Logger::shared().error(kWindowControllerComponent, "Web content process ended");
    if (!m_page)
        return;
    const QUrl url = m_page->url();
    // Later: the engine starts the new renderer only once its crash report is done.
    QTimer::singleShot(0, this, [this, url] {
        if (!m_page)
            return;
        // A reload keeps the current hand-off; otherwise retry() starts a new one towards
        // m_returnTo.
        if (m_policy.reloadsAfterCrash(url))
            m_page->triggerAction(QWebEnginePage::Reload);
        else
            retry();
    });
}

void WebShellWindowController::followAppearance()
{
    if (m_window)
        m_window->applyTheme();
    // Counts up by one, say from 3 to 4, so the value differs after every theme change.
    m_model.setThemeVersion(m_model.themeVersion() + 1);
}

void WebShellWindowController::updateOverlay()
{
    // teardown() clears m_window before it resets the phase, and a window waiting for deletion
    // still has its phaseChanged connection.
    if (!m_window)
        return;
    m_window->overlay()->setVisible(m_model.phase().kind != WebShellPhase::Kind::Ready);
}

void WebShellWindowController::windowClosing()
{
    // Has to precede teardown(), which hides the window and clears m_window.
    saveFrame();
    // Later: this runs inside the window's own close event.
    teardown(Release::Later);
    m_options.setActivationPolicy(ActivationPolicy::Policy::Accessory);
}

void WebShellWindowController::saveFrame()
{
    if (!m_window || !m_options.autosaveName)
        return;
    // The window's own area: the window manager adds its decorations around whatever area
    // is asked for, so a frame kept with them would grow by them at every opening.
    const QRect area = m_window->geometry();
    const QRect outer = m_window->frameGeometry();
    // With the area's corner at (100, 130) and the outer frame's at (98, 100), the left margin is
    // 2 and the top 30. A negative difference becomes 0.
    const QMargins decorations(std::max(0, area.left() - outer.left()), std::max(0, area.top() - outer.top()),
                               std::max(0, outer.right() - area.right()), std::max(0, outer.bottom() - area.bottom()));
    UserDefaults &store = m_options.frameStore ? *m_options.frameStore : UserDefaults::standard();
    store.set(frameKey(*m_options.autosaveName), WebShellFramePlacement::write({area, decorations}));
}

// Can run twice, on closing and again in the destructor: the pointers are null by then and
// dispose() skips them.
void WebShellWindowController::teardown(Release release)
{
    m_steps.advance();
    m_loads.clear();
    if (m_page) {
        // Disconnected first, so the stop and the blank load below no longer reach
        // loadingChanged().
        m_page->disconnect(this);
        m_page->triggerAction(QWebEnginePage::Stop);
        m_page->load(QUrl(QStringLiteral("about:blank")));
    }
    // The window holds the view, the view shows the page, the page needs its profile:
    // released in that order.
    if (m_window) {
        m_window->disconnect(this);
        m_window->hide();
    }
    const auto dispose = [release](QObject *object) {
        if (!object)
            return;
        if (release == Release::Now)
            delete object;
        else
            object->deleteLater();
    };
    // deleteLater() requests are carried out in the order they were posted, so this order holds
    // for both kinds of release.
    dispose(m_window);
    dispose(m_page);
    dispose(m_profile);
    m_window = nullptr;
    m_page = nullptr;
    m_profile = nullptr;
    m_statusContent = nullptr;
    // The next opening starts from Loading rather than from the closed window's last phase.
    m_model.setPhase(WebShellPhase::loading());
}

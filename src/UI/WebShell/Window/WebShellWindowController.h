#pragma once

#include "Platform/Desktop/ActivationPolicy.h"
#include "Platform/Generation.h"
#include "Platform/Scheduler.h"
#include "UI/WebShell/Protocol/WebShellHandoff.h"
#include "UI/WebShell/Views/WebShellModel.h"
#include "UI/WebShell/Views/WebShellPolicy.h"
#include "UI/WebShell/Views/WebShellStatusContent.h"
#include "UI/WebShell/Window/WebShellWindow.h"
#include "UI/WebShell/Window/WebShellWindowPage.h"
#include "UI/Windows/AppWindowControlling.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include <QWebEngineProfile>

class QQmlEngine;
class QWebEngineLoadingInfo;
class UserDefaults;

// Owns the web-app window: the service's web app in a web view, signed in through the
// hand-off, every navigation sorted by the policy, page failures and renderer crashes
// turned into phases, the status overlay on top until the page is ready. While the window
// is open the application is a regular one; closing it returns the application to the
// tray alone and forgets the whole web session: every opening has a fresh off-the-record
// profile, so no cookie or storage outlives a close.
class WebShellWindowController : public QObject, public AppWindowControlling {
    Q_OBJECT
public:
    static constexpr const char *kAutosaveName = "WendelbrookAppWindow";
    static constexpr const char *kUserAgentApplicationName = "WendelbrookMac/";

    struct Options {
        // Where the window keeps its frame between openings; none: always centred.
        std::optional<QString> autosaveName = QString::fromLatin1(kAutosaveName);
        // Empty: the standard settings.
        UserDefaults *frameStore = nullptr;
        // Empty: the application's activation policy, raising the window for Regular.
        std::function<void(ActivationPolicy::Policy)> setActivationPolicy;
        // Empty: the desktop's handler for the URL's scheme (browser, mail client).
        std::function<void(const QUrl &)> openExternally;
        // Starts the application's sign-in; the window is already closed.
        std::function<void()> signIn;
        // Starts the application's sign-out.
        std::function<void()> signOut;
        std::chrono::milliseconds slowLoadingAfter = WebShellModel::kSlowAfter;
        // Empty: the continuous clock's.
        Scheduler scheduler;
    };

    WebShellWindowController(WebShellHandoff handoff, WebShellPolicy policy, Options options,
                             QObject *parent = nullptr);
    ~WebShellWindowController() override;

    // Must run before the application object is made: the web view and the Quick overlay
    // share graphics contexts.
    static void prepareApplication();

    // AppWindowControlling: opens on the dashboard.
    void show() override { show(std::nullopt); }
    void closeWindow() override;

    // Brings an open window forward (no new hand-off), or builds a window and starts a
    // hand-off towards `returnTo`.
    void show(std::optional<QString> returnTo);
    // A fresh hand-off towards the landing path of the open window.
    void retry();

    WebShellModel &model() { return m_model; }
    const WebShellPolicy &policy() const { return m_policy; }
    WebShellWindow *window() const { return m_window; }
    WebShellWindowPage *page() const { return m_page; }

private:
    using StepFunction = std::function<QCoro::Task<WebShellHandoff::Step>(WebShellHandoff &)>;

    void build();
    void run(StepFunction step);
    static QCoro::Task<> runStep(QPointer<WebShellWindowController> self, Generation::Stamp stamp,
                                 QCoro::Task<WebShellHandoff::Step> step);
    void apply(const WebShellHandoff::Step &step);
    bool execute(const WebShellPolicy::Decision &decision);
    bool decideNavigation(const QUrl &url, bool isMainFrame);
    void loadingChanged(const QWebEngineLoadingInfo &info);
    void finishLoad(const QUrl &url);
    void failLoad(const QWebEngineLoadingInfo &info);
    void renderProcessEnded();
    void followAppearance();
    void updateOverlay();
    void windowClosing();
    enum class Release { Now, Later };
    void teardown(Release release);
    void saveFrame();

    WebShellHandoff m_handoff;
    WebShellPolicy m_policy;
    Options m_options;
    WebShellModel m_model;
    Generation m_steps;
    std::unique_ptr<QQmlEngine> m_engine;
    QPointer<WebShellWindow> m_window;
    QPointer<WebShellWindowPage> m_page;
    QPointer<QWebEngineProfile> m_profile;
    QPointer<WebShellStatusContent> m_statusContent;
    // One entry per load started and not yet ended, oldest first; true once a later
    // hand-off step made it stale.
    std::deque<bool> m_loads;
    std::optional<QString> m_returnTo;
};

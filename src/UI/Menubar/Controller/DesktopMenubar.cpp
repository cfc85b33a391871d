#include "UI/Menubar/Controller/DesktopMenubar.h"

#include "UI/Menubar/Components/SignInCardPresenter.h"
#include "UI/Menubar/Panel/DropdownRootContent.h"
#include "UI/Menubar/EndOfPomo/EndOfPomoInterruption.h"
#include "UI/Menubar/EndOfPomo/EndOfPomoPanel.h"
#include "UI/Menubar/EndOfPomo/EndOfPomoPanelPresenter.h"
#include "UI/Menubar/Panel/EventMonitor.h"
#include "UI/Menubar/Panel/MenubarPanel.h"
#include "UI/Menubar/ViewModel/MenubarViewModel.h"
#include "UI/Menubar/Panel/OutsideClickRule.h"
#include "UI/Menubar/Theme/MenubarQmlTheme.h"
#include "UI/Menubar/Theme/MenubarTheme.h"
#include "UI/Menubar/StatusItem/TrayStatusItem.h"
#include "Video/Session/VideoSession.h"
#include "UI/PiP/PiPPresenter.h"
#include "UI/PodReady/PodReadyPanelPresenter.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QUrl>
#include <QVariantMap>

namespace DesktopMenubar {
namespace {

const QUrl kRootView(QStringLiteral("qrc:/qt/qml/Wendelbrook/MenubarDropdownView.qml"));

// What the panel's QML needs for as long as any panel lives. The factories share it, and
// the controller keeps its copy of them longer than the panel it made.
struct PanelResources {
    // Made by the preparation or the first panel, whichever comes first: until then the
    // application runs no QML at all.
    std::unique_ptr<QQmlEngine> engine;
    // The dropdown's root view, loading or loaded.
    std::unique_ptr<QQmlComponent> component;
    MenubarQmlTheme theme;
    std::unique_ptr<SignInCardPresenter> signInPresenter;
    std::unique_ptr<DropdownRootContent> rootContent;
    QPointer<MenubarPanel> panel;
};

} // namespace

MenubarController::Factories factories(std::function<SignInFlow *()> signInFlow,
                                       std::function<OAuthManager *()> oauthManager)
{
    auto resources = std::make_shared<PanelResources>();
    MenubarController::Factories result;

    result.statusItem = [] { return std::make_unique<TrayStatusItem>(); };

    result.panel = [resources, signInFlow,
                    oauthManager](const MenubarPanelContent &content) -> std::unique_ptr<MenubarPanelHosting> {
        SignInFlow *flow = signInFlow ? signInFlow() : nullptr;
        QObject *presenter = nullptr;
        if (flow) {
            resources->signInPresenter = std::make_unique<SignInCardPresenter>(*flow);
            presenter = resources->signInPresenter.get();
        }
        if (!content.viewModel)
            return nullptr;
        DropdownRootContent::Dependencies dependencies;
        dependencies.oauthManager = oauthManager ? oauthManager() : nullptr;
        dependencies.signInFlow = flow;
        dependencies.pomoDuration = content.pomoDuration;
        dependencies.onSettingsTapped = content.onSettingsTapped;
        dependencies.onUpdateTapped = content.onUpdateTapped;
        resources->rootContent = std::make_unique<DropdownRootContent>(*content.viewModel, std::move(dependencies));
        if (!resources->engine)
            resources->engine = std::make_unique<QQmlEngine>();
        // A load started ahead and not done yet is finished here, on this thread.
        if (!resources->component || resources->component->isLoading())
            resources->component = std::make_unique<QQmlComponent>(resources->engine.get(), kRootView);
        auto panel = std::make_unique<MenubarPanel>(
            *resources->component,
            QVariantMap{{QStringLiteral("content"), QVariant::fromValue<QObject *>(resources->rootContent.get())},
                        {QStringLiteral("signInPresenter"), QVariant::fromValue(presenter)},
                        {QStringLiteral("theme"), QVariant::fromValue<QObject *>(&resources->theme)},
                        {QStringLiteral("videoMarks"), QVariant::fromValue<QObject *>(&VideoSession::shared())},
                        {QStringLiteral("video"), QVariant::fromValue<QObject *>(&VideoSession::shared())}});
        resources->panel = panel.get();
        // A code copied before the dropdown closed is shown with "Copy code" again next time.
        if (SignInCardPresenter *signIn = resources->signInPresenter.get()) {
            QObject::connect(panel.get(), &QWindow::visibleChanged, signIn, [signIn](bool visible) {
                if (!visible)
                    signIn->panelClosed();
            });
        }
        return panel;
    };

    // Half the first open's work was reading the font database, matching the faces and
    // drawing their first glyphs; the loader thread spent most of the rest on the imports
    // and the views' types. The matching and the types start here, the types off the main
    // thread; the glyphs are left to the first open, which draws only those it shows.
    result.preparePanel = [resources](std::function<void()> ready) {
        MenubarTheme::prepareFonts(DropdownRootContent::firstScreenFonts());
        if (resources->engine) {
            ready();
            return;
        }
        resources->engine = std::make_unique<QQmlEngine>();
        resources->component = std::make_unique<QQmlComponent>(resources->engine.get());
        QQmlComponent *component = resources->component.get();
        QObject::connect(component, &QQmlComponent::statusChanged, component,
                         [ready = std::move(ready)](QQmlComponent::Status status) {
                             if (status != QQmlComponent::Loading)
                                 ready();
                         });
        component->loadUrl(kRootView, QQmlComponent::Asynchronous);
    };

    result.outsideClickMonitor =
        [resources](std::function<void()> onOutsideClick) -> std::unique_ptr<OutsideClickMonitoring> {
        if (!resources->panel)
            return nullptr;
        QPointer<MenubarPanel> panel = resources->panel;
        return std::make_unique<EventMonitor>(*panel, [panel, onOutsideClick](QWindow *clicked) {
            OutsideClickRule::Click click;
            click.panelShown = panel && panel->isVisible();
            click.panel = panel.data();
            click.clicked = clicked;
            if (OutsideClickRule::hidesPanel(click))
                onOutsideClick();
        });
    };

    result.endOfPomo = [](MenubarViewModel &viewModel,
                          std::function<EndOfPomoStyle()> style) -> std::unique_ptr<EndOfPomoHandling> {
        QPointer<MenubarViewModel> model(&viewModel);
        return std::make_unique<EndOfPomoInterruption>(
            [model]() -> TaskOutcomePrompt * { return model ? model->taskOutcome() : nullptr; },
            std::make_unique<EndOfPomoPanelPresenter>(), std::move(style));
    };

    // An engine of its own: the card may outlive the dropdown's resources.
    result.podReadyPresenter = []() -> std::shared_ptr<PodReadyPresenting> {
        return std::make_shared<PodReadyPanelPresenter>();
    };
    result.pipPresenter = [](std::function<std::optional<QString>()> remaining) {
        return std::make_unique<PiPPresenter>(VideoSession::shared(), std::move(remaining));
    };
    return result;
}

} // namespace DesktopMenubar

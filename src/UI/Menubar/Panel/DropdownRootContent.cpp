/*
 * Turns the state of the view model, the account and the sign-in flow into the values the
 * dropdown's root view binds to, and passes the user's actions back. Nearly everything is computed
 * anew on each read, so one changed() signal announces every change; only the outcome of the first
 * token check is remembered. Screen, card and keyboard handling all start from resolvedState(),
 * which keeps them in agreement.
 */
#include "UI/Menubar/Panel/DropdownRootContent.h"

#include "Networking/Account/OAuthManager.h"
#include "Networking/Account/SignInFlow.h"
#include "Platform/Desktop/DesktopCompositor.h"
#include "Platform/Spawn.h"
#include "Services/TaskOutcomePrompt.h"
#include "UI/Menubar/Theme/MenubarTheme.h"
#include "UI/Menubar/ViewModel/MenubarViewModel.h"
#include "UI/Theme/AppTheme.h"
#include "Updates/UpdateRequired.h"

#include <QCoreApplication>

using State = MenubarPresentationState;

// The list is written by hand, not collected from the views: a font newly used on one of those
// screens needs its entry here too.
QList<QFont> DropdownRootContent::firstScreenFonts()
{
    using namespace MenubarTheme;
    // tst_MenubarDropdownView checks these against the texts and fields those screens make,
    // hidden ones too: they are measured all the same.
    return {displayFont(15, 400), displayFont(15, 400, true),
            displayFont(13, 400), uiFont(10, 600),
            uiFont(11, 400),      uiFont(11, 500),
            uiFont(11, 600),      uiFont(12, 400),
            uiFont(12, 500),      uiFont(12, 600),
            uiFont(13, 400),      uiFont(13, 600),
            monoFont(52, 300)};
}

DropdownRootContent::DropdownRootContent(MenubarViewModel &viewModel, Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_viewModel(&viewModel)
    , m_oauth(dependencies.oauthManager ? dependencies.oauthManager : &OAuthManager::shared())
    , m_signIn(dependencies.signInFlow)
    , m_pomoDuration(dependencies.pomoDuration)
    , m_onSettingsTapped(std::move(dependencies.onSettingsTapped))
    , m_onUpdateTapped(std::move(dependencies.onUpdateTapped))
    , m_terminate(std::move(dependencies.terminate))
    , m_isDark(std::move(dependencies.isDark))
    , m_isComposited(std::move(dependencies.isComposited))
{
    // Only the default reading is tied to the compositor's signal. A reading passed in has no
    // signal here, so its change is seen when something else emits changed().
    if (!m_isComposited) {
        m_isComposited = [] { return DesktopCompositor::shared().isActive(); };
        connect(&DesktopCompositor::shared(), &DesktopCompositor::activeChanged, this, &DropdownRootContent::changed);
    }
    if (!m_terminate)
        m_terminate = [] { QCoreApplication::quit(); };
    // A new derived value that reads another view model property needs that property's signal in
    // this list, or its bindings go stale. The loop deduces a single type, so the signals must
    // share one signature.
    for (auto signal : {&MenubarViewModel::presentationStateChanged, &MenubarViewModel::isTimerRunningChanged,
                        &MenubarViewModel::sessionStateChanged, &MenubarViewModel::themeVersionChanged,
                        &MenubarViewModel::pendingUpdateVersionChanged, &MenubarViewModel::isBuildRefusedChanged,
                        &MenubarViewModel::isJoiningChanged})
        connect(&viewModel, signal, this, &DropdownRootContent::changed);
    connect(m_oauth.data(), &OAuthManager::currentTokenChanged, this, &DropdownRootContent::changed);
    connect(m_oauth.data(), &OAuthManager::isSigningOutChanged, this, &DropdownRootContent::changed);
    if (m_signIn)
        connect(m_signIn.data(), &SignInFlow::stateChanged, this, &DropdownRootContent::changed);
}

DropdownRootContent::~DropdownRootContent() = default;

QObject *DropdownRootContent::viewModelObject() const
{
    return m_viewModel.data();
}

bool DropdownRootContent::isDark() const
{
    return m_isDark ? m_isDark() : AppTheme::current().isDark;
}

// Can differ from the view model's own state: a stored Idle becomes Focusing while a timer runs
// and the session is not idle. Once the view model is gone the answer is Idle.
State::Value DropdownRootContent::resolvedState() const
{
    if (!m_viewModel)
        return State::Idle;
    return DropdownCard::resolve(m_viewModel->presentationState(), m_viewModel->isTimerRunning(),
                                 m_viewModel->sessionState());
}

bool DropdownRootContent::isComposited() const
{
    return m_isComposited();
}

// For example, Focusing in the light appearance gives width 300, radius 14 and shadow opacity
// 0.08. Without a compositor radius and shadow drop to 0, while the width and the 2-pixel accent
// border stay.
DropdownCard DropdownRootContent::card() const
{
    const DropdownCard card = DropdownCard::forState(resolvedState(), isDark());
    return isComposited() ? card : card.withoutCompositor();
}

QString DropdownRootContent::screen() const
{
    // No default case, so the compiler can warn when a state is added without a name; the return
    // below covers only values outside the enumeration.
    switch (resolvedState()) {
    case State::EndSummary:
        return QStringLiteral("endSummary");
    case State::Focusing:
        return QStringLiteral("focusing");
    case State::Idle:
        return QStringLiteral("idle");
    case State::Menu:
        return QStringLiteral("menu");
    case State::TaskDeclaration:
        return QStringLiteral("taskDeclaration");
    case State::TimeUp:
        return QStringLiteral("timeUp");
    }
    return QStringLiteral("idle");
}

QString DropdownRootContent::borderColorName() const
{
    switch (card().border) {
    case DropdownCard::Border::Accent:
        return QStringLiteral("accent");
    case DropdownCard::Border::Divider:
        return QStringLiteral("divider");
    case DropdownCard::Border::None:
        break;
    }
    // Empty means no border; the table gives such a card a border width of 0 as well.
    return {};
}

QString DropdownRootContent::backgroundColorName() const
{
    return card().background == DropdownCard::Background::Base ? QStringLiteral("baseBackground")
                                                               : QStringLiteral("background");
}

QObject *DropdownRootContent::taskOutcomeObject() const
{
    // On the menu and the task declaration the question is only hidden. It stays open in the view
    // model and shows again on a screen whose card allows it.
    if (!m_viewModel || !card().showsTaskCard)
        return nullptr;
    return m_viewModel->taskOutcome();
}

int DropdownRootContent::themeVersion() const
{
    return m_viewModel ? m_viewModel->themeVersion() : 0;
}

bool DropdownRootContent::showsUpdateRow() const
{
    return m_viewModel && (m_viewModel->isBuildRefused() || m_viewModel->pendingUpdateVersion().has_value());
}

QString DropdownRootContent::updateText() const
{
    // Refused, the friends list stays empty and the user would not know why.
    if (m_viewModel && m_viewModel->isBuildRefused())
        return UpdateRequired::refusedNotice();
    const std::optional<QString> version = m_viewModel ? m_viewModel->pendingUpdateVersion() : std::nullopt;
    // With no version pending the text would end after the colon, but showsUpdateRow() is false in
    // that case.
    return QStringLiteral("Update available: ") + version.value_or(QString());
}

QString DropdownRootContent::updateHint() const
{
    if (m_viewModel && m_viewModel->isBuildRefused())
        return QStringLiteral("Gets the latest version");
    return QStringLiteral("Shows the update");
}

bool DropdownRootContent::showsSignInStatus() const
{
    if (!m_signIn)
        return false;
    const SignInState::Kind kind = m_signIn->state().kind();
    // While the service refuses this build, no retry connects until the user updates, and
    // the update row says so.
    if (kind == SignInState::Kind::ConnectFailed && m_viewModel && m_viewModel->isBuildRefused())
        return false;
    return kind != SignInState::Kind::Idle;
}

bool DropdownRootContent::logInPromptShown() const
{
    // Until the first token check is done a missing token proves nothing, so the prompt waits;
    // otherwise a signed-in user could briefly see it at start.
    return m_tokenChecked && m_oauth && !m_oauth->currentToken();
}

bool DropdownRootContent::showsLogInCard() const
{
    // The status takes precedence, so the two never show together. A failed connection hidden
    // because of a refused build leaves the decision to the token alone.
    return !showsSignInStatus() && logInPromptShown();
}

bool DropdownRootContent::showsStartSession() const
{
    return !(m_oauth && m_oauth->isSigningOut());
}

bool DropdownRootContent::cancelEnabled() const
{
    // Leaving is blocked while a join is under way; pressEscape() obeys the same rule.
    return !(m_viewModel && m_viewModel->isJoining());
}

void DropdownRootContent::showMenu()
{
    if (m_viewModel)
        m_viewModel->showMenu();
}

void DropdownRootContent::showIdle()
{
    if (m_viewModel)
        m_viewModel->showIdle();
}

void DropdownRootContent::showTaskDeclaration()
{
    if (m_viewModel)
        m_viewModel->showTaskDeclaration();
}

void DropdownRootContent::settingsTapped()
{
    if (m_onSettingsTapped)
        m_onSettingsTapped();
}

void DropdownRootContent::updateTapped()
{
    if (m_onUpdateTapped)
        m_onUpdateTapped();
}

void DropdownRootContent::quit()
{
    // Called unchecked, unlike the two callbacks above, because the constructor always fills it
    // in.
    m_terminate();
}

void DropdownRootContent::answerTask(bool achieved)
{
    // Whatever question is open when the answer comes, not the one first shown.
    if (TaskOutcomePrompt *prompt = m_viewModel ? m_viewModel->taskOutcome() : nullptr)
        prompt->answer(achieved ? TaskOutcome::Achieved : TaskOutcome::Missed);
}

void DropdownRootContent::skipTask()
{
    if (TaskOutcomePrompt *prompt = m_viewModel ? m_viewModel->taskOutcome() : nullptr)
        prompt->skip();
}

void DropdownRootContent::idleScreenAppeared()
{
    // Started without waiting, so the screen appears at once and the log-in card follows through
    // changed().
    spawn(QStringLiteral("Dropdown token check"), loadToken());
}

QCoro::Task<> DropdownRootContent::loadToken()
{
    // The dropdown may be destroyed while the load is suspended, so after the wait members are
    // reached only through this guarded pointer, which is then null.
    QPointer<DropdownRootContent> self(this);
    QPointer<OAuthManager> oauth = m_oauth;
    if (oauth)
        co_await oauth->loadTokenIfNeeded();
    // Only the first check to finish announces itself; later token changes arrive through
    // currentTokenChanged.
    if (!self || self->m_tokenChecked)
        co_return;
    self->m_tokenChecked = true;
    emit self->changed();
}

void DropdownRootContent::logIn()
{
    // Not tied to the panel: a sign-in goes on when the panel closes.
    SignInFlow::beginDetached(m_signIn, QStringLiteral("menubar"));
}

bool DropdownRootContent::pressReturn()
{
    // The resolved state counts here: with a session timer running an idle dropdown is Focusing,
    // and Return does nothing. During a sign-out it does nothing either, as the start button is
    // not offered.
    if (resolvedState() != State::Idle || !showsStartSession())
        return false;
    showTaskDeclaration();
    return true;
}

bool DropdownRootContent::pressEscape()
{
    // The result says whether Escape was used. It goes back to idle from the menu and the task
    // declaration; the other screens, and a declaration that is joining, leave the key to the
    // caller.
    switch (resolvedState()) {
    case State::Menu:
        showIdle();
        return true;
    case State::TaskDeclaration:
        if (!cancelEnabled())
            return false;
        showIdle();
        return true;
    default:
        return false;
    }
}

/*
 * Keeps the card's content in step with the sign-in flow. The flow's state changes and the
 * copier's flag both lead to refresh(), which builds the whole content anew and announces it only
 * if it differs. The buttons go the other way, to the flow or the copier, and their effect comes
 * back through the same signals.
 */
#include "UI/Menubar/Components/SignInCardPresenter.h"

#include "Networking/Account/SignInFlow.h"
#include "Platform/Spawn.h"

namespace {

// The guarded pointer is passed by value, so it lives in the coroutine's own frame; a flow already
// gone makes this do nothing.
QCoro::Task<> startAgain(QPointer<SignInFlow> flow)
{
    if (flow)
        co_await flow->begin();
}

QCoro::Task<> retryConnection(QPointer<SignInFlow> flow)
{
    if (flow)
        co_await flow->retryConnect();
}

} // namespace

SignInCardPresenter::SignInCardPresenter(SignInFlow &flow, Dependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_flow(&flow)
    , m_entryAddress(dependencies.entryAddress.isEmpty() ? SignInCardContent::entryAddress(flow.client().baseURL())
                                                         : dependencies.entryAddress)
    , m_copier(new SignInCodeCopier(std::move(dependencies.scheduler), std::move(dependencies.write), this))
{
    connect(&flow, &SignInFlow::stateChanged, this, [this] {
        // The code column goes away with the waiting state: a new code must never start
        // out as "Copied".
        if (m_flow && m_flow->state().kind() != SignInState::Kind::Waiting)
            m_copier->stop();
        // stop() may already have refreshed through isCopiedChanged; this pass then finds equal
        // content and emits nothing.
        refresh();
    });
    connect(m_copier, &SignInCodeCopier::isCopiedChanged, this, &SignInCardPresenter::refresh);
    // Fills the content for the flow's present state, which no signal would announce.
    refresh();
}

SignInCardPresenter::~SignInCardPresenter() = default;

void SignInCardPresenter::refresh()
{
    const SignInState state = m_flow ? m_flow->state() : SignInState::idle();
    SignInCardContent content = SignInCardContent::make(state, m_copier->isCopied(), m_entryAddress);
    if (content == m_content)
        return;
    m_content = std::move(content);
    emit contentChanged();
}

void SignInCardPresenter::copyCode()
{
    if (showsCode())
        m_copier->copy(m_content.userCode);
}

void SignInCardPresenter::cancel()
{
    if (m_flow)
        m_flow->cancel();
}

void SignInCardPresenter::retry()
{
    switch (m_content.retryAction) {
    case SignInCardContent::RetryAction::None:
        return;
    case SignInCardContent::RetryAction::RetryConnection:
        spawn(QStringLiteral("sign-in connection retry"), retryConnection(m_flow));
        return;
    case SignInCardContent::RetryAction::StartAgain:
        spawn(QStringLiteral("sign-in"), startAgain(m_flow));
        return;
    }
}

void SignInCardPresenter::panelClosed()
{
    m_copier->stop();
}

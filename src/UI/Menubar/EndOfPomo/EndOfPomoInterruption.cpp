/*
 * Turns a completed session into a card on screen and routes the card's buttons back to the task
 * prompt. A completion reads the style, then either hands the presenter a new view or raises the
 * card already showing. The view's callbacks come back here, where the prompt is settled before
 * the card closes.
 */
#include "UI/Menubar/EndOfPomo/EndOfPomoInterruption.h"

#include "Services/TaskOutcomePrompt.h"
#include "UI/Menubar/EndOfPomo/EndOfPomoView.h"

EndOfPomoInterruption::EndOfPomoInterruption(PromptReader prompt, std::unique_ptr<EndOfPomoPresenting> presenter,
                                             StyleReader style)
    : m_presenter(std::move(presenter))
    , m_style(std::move(style))
    , m_prompt(std::move(prompt))
    , m_self(std::make_shared<EndOfPomoInterruption *>(this))
{
}

EndOfPomoInterruption::~EndOfPomoInterruption() = default;

TaskOutcomePrompt *EndOfPomoInterruption::currentPrompt() const
{
    return m_prompt ? m_prompt() : nullptr;
}

void EndOfPomoInterruption::sessionDidComplete()
{
    const EndOfPomoStyle style = m_style ? m_style() : EndOfPomoStyle(EndOfPomoStyle::Interrupting);
    if (style != EndOfPomoStyle::Interrupting)
        return;
    if (!m_presenter->isShowing()) {
        m_presenter->show(content());
        return;
    }
    // The card on screen follows the same prompt, so a question opened for this
    // completion appears in it.
    m_presenter->bringToFront();
}

EndOfPomoView EndOfPomoInterruption::content()
{
    // The callbacks hold only a weak reference, so a press after this object is destroyed fails to
    // lock and does nothing.
    const std::weak_ptr<EndOfPomoInterruption *> weak = m_self;
    EndOfPomoView view;
    view.prompt = currentPrompt();
    view.onAnswer = [weak](TaskOutcome outcome) {
        if (auto self = weak.lock())
            (*self)->answer(outcome);
    };
    view.onDismiss = [weak] {
        if (auto self = weak.lock())
            (*self)->dismiss();
    };
    return view;
}

void EndOfPomoInterruption::answer(TaskOutcome outcome)
{
    // The prompt is read afresh, as the one the card was built with may be gone; without one the
    // card just closes.
    if (TaskOutcomePrompt *prompt = currentPrompt())
        prompt->answer(outcome);
    m_presenter->close();
}

void EndOfPomoInterruption::dismiss()
{
    if (TaskOutcomePrompt *prompt = currentPrompt())
        prompt->skip();
    m_presenter->close();
}

void EndOfPomoInterruption::close()
{
    m_presenter->close();
}

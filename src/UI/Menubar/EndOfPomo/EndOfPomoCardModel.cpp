/*
 * Feeds the session-complete card from an EndOfPomoView: reads go to the view's prompt, button
 * presses to its two callbacks.
 */
#include "UI/Menubar/EndOfPomo/EndOfPomoCardModel.h"

#include "Services/TaskOutcomePrompt.h"

EndOfPomoCardModel::EndOfPomoCardModel(EndOfPomoView view, QObject *parent)
    : QObject(parent)
    , m_view(std::move(view))
{
    if (TaskOutcomePrompt *prompt = m_view.prompt) {
        connect(prompt, &TaskOutcomePrompt::questionChanged, this, &EndOfPomoCardModel::questionChanged);
        // The QPointer already reads null when destroyed is emitted, so the card re-reads a null
        // prompt and changes to the dismiss button.
        connect(prompt, &QObject::destroyed, this, [this] {
            emit promptChanged();
            emit questionChanged();
        });
    }
}

QObject *EndOfPomoCardModel::prompt() const
{
    return m_view.prompt.data();
}

bool EndOfPomoCardModel::showsQuestion() const
{
    return m_view.prompt && m_view.prompt->hasQuestion();
}

void EndOfPomoCardModel::answer(bool achieved)
{
    if (m_view.onAnswer)
        m_view.onAnswer(achieved ? TaskOutcome::Achieved : TaskOutcome::Missed);
}

void EndOfPomoCardModel::dismiss()
{
    if (m_view.onDismiss)
        m_view.onDismiss();
}

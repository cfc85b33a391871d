#pragma once

#include "Preferences/EndOfPomoStyle.h"
#include "Services/TaskOutcome.h"
#include "UI/Menubar/EndOfPomo/EndOfPomoHandling.h"
#include "UI/Menubar/EndOfPomo/EndOfPomoPresenting.h"

#include <functional>
#include <memory>

class TaskOutcomePrompt;
struct EndOfPomoView;

// Decides what a completed focus block shows: with the interrupting style a "Session
// complete" card over everything, carrying the open task question or a dismiss button,
// until the user answers, dismisses, signs out or resumes following. The style is read at
// every completion, so a changed setting applies to the next one. Main thread only.
class EndOfPomoInterruption : public EndOfPomoHandling {
public:
    // The open question's prompt, or null (the view model gone, or none open).
    using PromptReader = std::function<TaskOutcomePrompt *()>;
    using StyleReader = std::function<EndOfPomoStyle()>;

    // An empty reader means no prompt; an empty style reader means interrupting.
    EndOfPomoInterruption(PromptReader prompt, std::unique_ptr<EndOfPomoPresenting> presenter, StyleReader style);
    ~EndOfPomoInterruption() override;

    void sessionDidComplete() override;
    // Closes the card; the question stays open.
    void close() override;
    // Answers the open question, then closes.
    void answer(TaskOutcome outcome);
    // Drops the open question unanswered, then closes.
    void dismiss();

    EndOfPomoPresenting &presenter() const { return *m_presenter; }

private:
    EndOfPomoView content();
    TaskOutcomePrompt *currentPrompt() const;

    std::unique_ptr<EndOfPomoPresenting> m_presenter;
    StyleReader m_style;
    PromptReader m_prompt;
    // The card's actions hold this weakly: they may outlive the interruption.
    std::shared_ptr<EndOfPomoInterruption *> m_self;
};

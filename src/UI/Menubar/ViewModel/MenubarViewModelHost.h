#pragma once

#include "Models/PresenceState.h"
#include "UI/Menubar/StatusItem/StatusItemPresentation.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class EndOfPomoHandling;
class PreferencesManager;

// What the dropdown's view model asks of the menu-bar controller that owns it. The view
// model holds its host weakly and skips these calls once the host is gone.
class MenubarViewModelHost {
public:
    virtual ~MenubarViewModelHost() = default;

    // The panel's content may have changed size: re-place it while it is shown.
    virtual void repositionPanelIfNeeded() = 0;
    // Redraws the tray item; a given display replaces the stored one.
    virtual void render(std::optional<StatusItemPresentation::Pomo> pomo) = 0;

    // The tray item's shared-session and break marks, kept by the host and written by the
    // view model after each change of the session state.
    virtual bool sessionShared() const = 0;
    virtual void setSessionShared(bool shared) = 0;
    virtual bool sessionOnBreak() const = 0;
    virtual void setSessionOnBreak(bool onBreak) = 0;

    // The settings the break cycle reads; null without a store.
    virtual PreferencesManager *preferences() const = 0;

    // The user's own timer. Durations are seconds.
    virtual QCoro::Task<> startTimer(double duration, std::optional<QString> taskLabel) = 0;
    virtual QCoro::Task<> stopTimer() = 0;
    // A pomo (own or followed) ran out: the card, the statistics and the notification.
    virtual void sessionDidComplete(double duration) = 0;

    // The user's own presence row: take up the pomo it names, or drop a running pomo the
    // service no longer holds.
    virtual void adoptHostedPomo(const PresenceState &row) = 0;
    virtual void endHostedPomo(const std::optional<PresenceState> &row) = 0;

    // The end-of-pomo card; null when there is none.
    virtual EndOfPomoHandling *endOfPomo() const = 0;
};

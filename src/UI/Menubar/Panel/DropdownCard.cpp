#include "UI/Menubar/Panel/DropdownCard.h"

#include "Models/SessionState.h"

using State = MenubarPresentationState;

MenubarPresentationState::Value DropdownCard::resolve(State::Value state, bool isTimerRunning,
                                                      const SessionState &sessionState)
{
    if (state == State::Idle && isTimerRunning && !sessionState.isIdle())
        return State::Focusing;
    return state;
}

DropdownCard DropdownCard::forState(State::Value resolved, bool isDark)
{
    // The session screens sit lighter in the light appearance, where a heavy shadow looks
    // like a smudge; the dark one needs the depth to lift the card off a dark desktop.
    const double sessionShadow = isDark ? 0.40 : 0.08;
    const int sessionBlur = isDark ? 10 : 6;
    switch (resolved) {
    case State::EndSummary:
    case State::TimeUp:
        return {280, 16, Border::Accent, 2, 0.10, 12, 4, Background::Raised, true};
    case State::Focusing:
        return {300, 14, Border::Accent, 2, sessionShadow, sessionBlur, 2, Background::Raised, true};
    case State::Idle:
        return {300, 14, Border::None, 0, sessionShadow, sessionBlur, 2, Background::Raised, true};
    case State::Menu:
        return {300, 12, Border::Divider, 1, 0.12, 16, 8, Background::Raised, false};
    case State::TaskDeclaration:
        // A form reads better on the quieter base colour; in the dark the two are one.
        return {300, 12, Border::Divider, 1, 0.12, 16, 8, isDark ? Background::Raised : Background::Base, false};
    }
    return {};
}

DropdownCard DropdownCard::withoutCompositor() const
{
    DropdownCard card = *this;
    card.radius = 0;
    card.shadowOpacity = 0;
    card.shadowBlur = 0;
    card.shadowOffsetY = 0;
    return card;
}

QMargins DropdownCard::shadowRoom(bool composited)
{
    return composited ? QMargins(16, 12, 16, 24) : QMargins();
}

#pragma once

#include "UI/Menubar/ViewModel/MenubarPresentationState.h"

#include <QMargins>

class SessionState;

// How the dropdown's card looks in each screen: its width, corners, border, shadow and
// background, and whether the task question may stand above the screen. A pure table, so
// the root view only binds to it.
struct DropdownCard {
    enum class Border { None, Accent, Divider };
    enum class Background { Raised, Base };

    int width = 300;
    int radius = 14;
    Border border = Border::None;
    int borderWidth = 0;
    double shadowOpacity = 0;
    int shadowBlur = 0;
    int shadowOffsetY = 0;
    Background background = Background::Raised;
    bool showsTaskCard = false;

    friend bool operator==(const DropdownCard &, const DropdownCard &) = default;

    // The screen shown: an idle dropdown shows the session area while a timer runs for a
    // session the user is in. Only idle is ever turned into something else.
    static MenubarPresentationState::Value resolve(MenubarPresentationState::Value state, bool isTimerRunning,
                                                   const SessionState &sessionState);
    static DropdownCard forState(MenubarPresentationState::Value resolved, bool isDark);

    // Without a compositor the clear pixels of the panel's window are black on screen: the
    // card then fills its window, square and without a shadow.
    DropdownCard withoutCompositor() const;
    // Room around the card for its shadow, the same on every screen so the card does not
    // move inside its window; none without a compositor.
    static QMargins shadowRoom(bool composited);
};

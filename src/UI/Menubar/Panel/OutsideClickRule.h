#pragma once

class QObject;

// Whether a click ends the dropdown. Windows are compared by identity only; `clicked` is
// null for a click outside this application (seen as the panel losing activation).
struct OutsideClickRule {
    struct Click {
        bool panelShown = false;
        const QObject *panel = nullptr;
        const QObject *clicked = nullptr;
        // The tray item's own window, where the tray host gives it one (XEmbed).
        const QObject *statusItemWindow = nullptr;
    };

    // A click in the panel is the user working in the dropdown, and one on the tray item
    // toggles the panel by itself; anything else, including another window of ours, hides it.
    static bool hidesPanel(const Click &click)
    {
        if (!click.panelShown || !click.panel)
            return false;
        if (click.clicked == click.panel)
            return false;
        if (click.clicked && click.statusItemWindow && click.clicked == click.statusItemWindow)
            return false;
        return true;
    }
};

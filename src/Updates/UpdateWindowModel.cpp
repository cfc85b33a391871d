/*
 * Maps each updater state to what the window displays, as a pure function without widgets. Fields
 * a state does not set keep their defaults, so no text or button carries over from the state
 * before.
 */
#include "Updates/UpdateWindowModel.h"

UpdateWindowModel UpdateWindowModel::from(const UpdateWindowState &state)
{
    using Kind = UpdateWindowState::Kind;
    UpdateWindowModel model;
    model.visible = state.kind != Kind::Hidden;
    // Shared by the three states that only report a result: enabled, and the default button.
    const ButtonRow done{Button::Done, QStringLiteral("OK"), true, true};
    switch (state.kind) {
    case Kind::Hidden:
        break;
    case Kind::Checking:
        model.title = QStringLiteral("Checking for updates\u2026");
        model.showsProgress = true;
        model.buttons = {{Button::Cancel, QStringLiteral("Cancel"), true, false}};
        break;
    case Kind::UpToDate:
        model.title = QStringLiteral("You\u2019re up to date!");
        model.body =
            QStringLiteral("Wendelbrook %1 is currently the newest version available.").arg(state.currentVersion);
        model.buttons = {done};
        break;
    case Kind::CheckFailed:
        model.title = QStringLiteral("Update Error");
        model.body = state.failure;
        model.buttons = {done};
        break;
    case Kind::Found:
    // Installing keeps the offer's text, notes and buttons, but disables the buttons, shows
    // progress and changes the title.
    case Kind::Installing: {
        const bool installing = state.kind == Kind::Installing;
        model.title = installing ? QStringLiteral("Installing Wendelbrook %1\u2026").arg(state.item.version)
                                 : QStringLiteral("A new version of Wendelbrook is available!");
        model.body =
            QStringLiteral("Wendelbrook %1 is now available\u2014you have %2. Would you like to install it now?")
                .arg(state.item.version, state.currentVersion);
        model.notes = state.item.notes;
        model.showsProgress = installing;
        // While installing no button is enabled, and none is the default.
        model.buttons = {{Button::Skip, QStringLiteral("Skip This Version"), !installing, false},
                         {Button::RemindLater, QStringLiteral("Remind Me Later"), !installing, false},
                         {Button::Install, QStringLiteral("Install Update"), !installing, !installing}};
        break;
    }
    case Kind::InstallFailed:
        model.title = QStringLiteral("Wendelbrook %1 was not installed").arg(state.item.version);
        model.body = state.failure;
        model.buttons = {done};
        break;
    }
    return model;
}

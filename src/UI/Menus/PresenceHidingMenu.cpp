/*
 * Derives the toggle's state from the model's privacy and keeps a menu action in step with it. A
 * click sends the request to the model, then the action is set again from what the model holds.
 */
#include "UI/Menus/PresenceHidingMenu.h"

#include "Platform/Spawn.h"
#include "Services/PresencePrivacyModel.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

PresenceHidingMenu::Toggle PresenceHidingMenu::toggle(const std::optional<PresencePrivacy> &privacy,
                                                      const QString &contactId)
{
    // Unknown privacy gives an unchecked, disabled toggle.
    return Toggle{kTitle, privacy && privacy->hiddenFrom.contains(contactId), privacy.has_value()};
}

QAction *PresenceHidingMenu::addTo(QMenu &menu, PresencePrivacyModel &model, const QString &contactId)
{
    QAction *action = menu.addAction(kTitle);
    action->setCheckable(true);
    // The guarded pointer covers a model destroyed before the menu: the action then keeps its last
    // state and clicks send nothing.
    const auto show = [action, model = QPointer<PresencePrivacyModel>(&model), contactId] {
        if (!model)
            return;
        const Toggle state = toggle(model->privacy(), contactId);
        action->setChecked(state.checked);
        action->setEnabled(state.enabled);
    };
    show();
    QObject::connect(&model, &PresencePrivacyModel::privacyChanged, action, show);
    // Qt flips a checkable action before emitting triggered, so `hidden` is the state the user
    // asked for.
    QObject::connect(action, &QAction::triggered, action,
                     [model = QPointer<PresencePrivacyModel>(&model), contactId](bool hidden) {
                         if (!model)
                             return;
                         spawn(QStringLiteral("hide presence"), model->setPresenceHidden(contactId, hidden));
                     });
    // The toggle shows what the model publishes, not the click.
    QObject::connect(action, &QAction::triggered, action, show);
    return action;
}

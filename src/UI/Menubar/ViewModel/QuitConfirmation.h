#pragma once

#include <QString>

#include <memory>

class MenubarViewModel;
class QMessageBox;

// The question before quitting while the user is in a focus session.
class QuitConfirmation {
public:
    QuitConfirmation() = delete;

    static inline const QString kTitle = QStringLiteral("Quit Wendelbrook?");
    static inline const QString kMessage = QStringLiteral("Your pomo keeps running until it ends.");

    // A timer runs, or the user hosts or follows a session; not on a break or when idle.
    static bool isRequired(const MenubarViewModel &viewModel);
    // "Quit Wendelbrook?" with the buttons "Quit" (the first, and default) and "Cancel".
    static std::unique_ptr<QMessageBox> makeAlert();
};

/*
 * Decides whether quitting needs a question and builds the message box for it. The box is returned
 * without being shown, and the caller owns it.
 */
#include "UI/Menubar/ViewModel/QuitConfirmation.h"

#include "UI/Menubar/ViewModel/MenubarViewModel.h"

#include <QMessageBox>
#include <QPushButton>

bool QuitConfirmation::isRequired(const MenubarViewModel &viewModel)
{
    const SessionState &state = viewModel.sessionState();
    return viewModel.isTimerRunning() || state.isHost() || state.isFollower();
}

std::unique_ptr<QMessageBox> QuitConfirmation::makeAlert()
{
    auto alert = std::make_unique<QMessageBox>();
    alert->setIcon(QMessageBox::Question);
    alert->setWindowTitle(QStringLiteral("Wendelbrook"));
    alert->setText(kTitle);
    alert->setInformativeText(kMessage);
    QPushButton *quit = alert->addButton(QStringLiteral("Quit"), QMessageBox::AcceptRole);
    alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Return therefore quits, while Escape picks Cancel, the only button with the reject role.
    alert->setDefaultButton(quit);
    return alert;
}

/*
 * Turns taps on the menu rows into actions and holds back a quit until it is confirmed. The view
 * hands the tapped row's index to `activate`, which asks the view model to open a page or emits a
 * signal for the view to act on. When confirmation is required, a quit only raises the showing
 * flag, and `confirmQuit` or `cancelQuit` then lowers it again.
 */
#include "UI/Menubar/Components/MenuScreenContent.h"

#include "UI/Menubar/ViewModel/MenubarViewModel.h"
#include "UI/Menubar/ViewModel/QuitConfirmation.h"

#include <QVariantMap>

MenuScreenContent::MenuScreenContent(QObject *parent)
    : QObject(parent)
{
}

QObject *MenuScreenContent::viewModelObject() const
{
    return m_viewModel.data();
}

void MenuScreenContent::setViewModelObject(QObject *viewModel)
{
    // An object of another type casts to null, so it clears the view model just as passing null
    // does.
    auto *model = qobject_cast<MenubarViewModel *>(viewModel);
    if (model == m_viewModel)
        return;
    m_viewModel = model;
    emit viewModelChanged();
}

QVariantList MenuScreenContent::rows()
{
    auto row = [](const QString &title, bool destructive, bool divider) {
        return QVariantMap{{QStringLiteral("title"), title},
                           {QStringLiteral("destructive"), destructive},
                           {QStringLiteral("divider"), divider}};
    };
    return {row(QStringLiteral("Add people"), false, true), row(QStringLiteral("History"), false, true),
            row(QStringLiteral("Settings"), false, true), row(QStringLiteral("Quit"), true, false)};
}

QString MenuScreenContent::quitTitle()
{
    return QuitConfirmation::kTitle;
}

QString MenuScreenContent::quitMessage()
{
    return QuitConfirmation::kMessage;
}

void MenuScreenContent::activate(int row)
{
    // The index must follow the order of `rows()`: 0 is "Add people", 3 is "Quit". A number
    // outside 0 to 3 matches no case and does nothing.
    switch (Row(row)) {
    case Row::AddPeople:
        if (m_viewModel)
            m_viewModel->openPeople();
        return;
    case Row::History:
        if (m_viewModel)
            m_viewModel->openHistory();
        return;
    case Row::Settings:
        emit settingsTapped();
        return;
    case Row::Quit:
        // Without a view model there is nothing to ask about, so the quit goes out at once.
        if (m_viewModel && QuitConfirmation::isRequired(*m_viewModel))
            setShowingQuitConfirmation(true);
        else
            emit quitConfirmed();
        return;
    }
}

void MenuScreenContent::confirmQuit()
{
    // Lowered first, so whoever handles `quitConfirmed` already sees the question closed.
    setShowingQuitConfirmation(false);
    emit quitConfirmed();
}

void MenuScreenContent::cancelQuit()
{
    setShowingQuitConfirmation(false);
}

void MenuScreenContent::setShowingQuitConfirmation(bool showing)
{
    if (m_showingQuitConfirmation == showing)
        return;
    m_showingQuitConfirmation = showing;
    emit showingQuitConfirmationChanged();
}

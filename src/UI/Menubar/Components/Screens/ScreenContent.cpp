/*
 * Keeps a screen model connected to its current view model and account, and passes their changes
 * on as `changed`. A swap drops the old connections before making new ones, so a replaced object
 * can no longer trigger updates.
 */
#include "UI/Menubar/Components/Screens/ScreenContent.h"

ScreenContent::ScreenContent(QObject *parent)
    : QObject(parent)
{
}

void ScreenContent::setViewModel(MenubarViewModel *viewModel)
{
    if (m_viewModel == viewModel)
        return;
    if (m_viewModel)
        unwatch(*m_viewModel);
    m_viewModel = viewModel;
    if (m_viewModel)
        watch(*m_viewModel);
    emit viewModelChanged();
    emit changed();
}

void ScreenContent::unwatch(MenubarViewModel &viewModel)
{
    disconnect(&viewModel, nullptr, this, nullptr);
}

OAuthManager *ScreenContent::account() const
{
    return m_account ? m_account.data() : &OAuthManager::shared();
}

void ScreenContent::setAccount(OAuthManager *account)
{
    if (m_account == account)
        return;
    m_account = account;
    connectAccount();
    emit accountChanged();
    emit changed();
}

void ScreenContent::componentComplete()
{
    // An account set earlier has already made the connection; a second one is not needed.
    if (!m_accountConnection)
        connectAccount();
}

void ScreenContent::connectAccount()
{
    disconnect(m_accountConnection);
    m_accountConnection = connect(account(), &OAuthManager::isSigningOutChanged, this, &ScreenContent::changed);
}

#pragma once

#include "Networking/Account/OAuthManager.h"
#include "UI/Menubar/ViewModel/MenubarViewModel.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>

// What the dropdown's screen models have in common: the view model they show, and the
// account manager whose sign-out disables or hides their start buttons. Either change is
// announced as `changed`, after which every derived text is read again.
//
// Main thread only.
class ScreenContent : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(MenubarViewModel *viewModel READ viewModel WRITE setViewModel NOTIFY viewModelChanged)
    // Null: the application's account manager.
    Q_PROPERTY(OAuthManager *account READ account WRITE setAccount NOTIFY accountChanged)

public:
    explicit ScreenContent(QObject *parent = nullptr);

    MenubarViewModel *viewModel() const { return m_viewModel; }
    void setViewModel(MenubarViewModel *viewModel);
    OAuthManager *account() const;
    void setAccount(OAuthManager *account);
    bool isSigningOut() const { return account()->isSigningOut(); }

    void classBegin() override { }
    // Made by QML without an account: follows the application's.
    void componentComplete() override;

signals:
    void viewModelChanged();
    void accountChanged();
    void changed();

protected:
    // Connects the view model's signals the screen reads to `changed`.
    virtual void watch(MenubarViewModel &viewModel) = 0;
    // Undoes watch(); by default drops every connection from the view model.
    virtual void unwatch(MenubarViewModel &viewModel);

private:
    void connectAccount();

    QPointer<MenubarViewModel> m_viewModel;
    QPointer<OAuthManager> m_account;
    QMetaObject::Connection m_accountConnection;
};

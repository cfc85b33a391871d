#pragma once

#include "UI/Menubar/Panel/DropdownCard.h"

#include <QFont>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <qcorotask.h>

#include <functional>

class MenubarViewModel;
class OAuthManager;
class SignInFlow;
class TaskOutcomePrompt;

// The dropdown's root: which screen shows and how its card looks, the idle screen's
// update row, log-in prompt and start button, the task declaration header, and what
// Return and Escape do on each screen. The QML root binds to it; the sections below get
// the view model itself. Main thread only.
class DropdownRootContent : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject *viewModel READ viewModelObject CONSTANT)
    Q_PROPERTY(double pomoDuration READ pomoDuration CONSTANT)
    Q_PROPERTY(QString screen READ screen NOTIFY changed)
    Q_PROPERTY(int cardWidth READ cardWidth NOTIFY changed)
    Q_PROPERTY(int cardRadius READ cardRadius NOTIFY changed)
    // A MenubarQmlTheme colour name; empty without a border.
    Q_PROPERTY(QString borderColorName READ borderColorName NOTIFY changed)
    Q_PROPERTY(int borderWidth READ borderWidth NOTIFY changed)
    Q_PROPERTY(QString backgroundColorName READ backgroundColorName NOTIFY changed)
    Q_PROPERTY(double shadowOpacity READ shadowOpacity NOTIFY changed)
    Q_PROPERTY(int shadowBlur READ shadowBlur NOTIFY changed)
    Q_PROPERTY(int shadowOffsetY READ shadowOffsetY NOTIFY changed)
    // The room around the card for its shadow.
    Q_PROPERTY(int shadowSide READ shadowSide NOTIFY changed)
    Q_PROPERTY(int shadowTop READ shadowTop NOTIFY changed)
    Q_PROPERTY(int shadowBottom READ shadowBottom NOTIFY changed)
    Q_PROPERTY(QObject *taskOutcome READ taskOutcomeObject NOTIFY changed)
    Q_PROPERTY(int themeVersion READ themeVersion NOTIFY changed)
    Q_PROPERTY(bool showsUpdateRow READ showsUpdateRow NOTIFY changed)
    Q_PROPERTY(QString updateText READ updateText NOTIFY changed)
    Q_PROPERTY(QString updateHint READ updateHint NOTIFY changed)
    Q_PROPERTY(bool showsSignInStatus READ showsSignInStatus NOTIFY changed)
    Q_PROPERTY(bool showsLogInCard READ showsLogInCard NOTIFY changed)
    Q_PROPERTY(bool logInPromptShown READ logInPromptShown NOTIFY changed)
    Q_PROPERTY(QString loggedOutText READ loggedOutText CONSTANT)
    Q_PROPERTY(QString logInText READ logInText CONSTANT)
    Q_PROPERTY(bool showsStartSession READ showsStartSession NOTIFY changed)
    Q_PROPERTY(QString startSessionText READ startSessionText CONSTANT)
    Q_PROPERTY(bool showsFriends READ showsFriends NOTIFY changed)
    Q_PROPERTY(QString headerTitle READ headerTitle CONSTANT)
    Q_PROPERTY(QString cancelText READ cancelText CONSTANT)
    Q_PROPERTY(bool cancelEnabled READ cancelEnabled NOTIFY changed)

public:
    struct Dependencies {
        // Null: the shared account manager.
        OAuthManager *oauthManager = nullptr;
        // Null: no sign-in from the panel (the prompt never shows a status card).
        SignInFlow *signInFlow = nullptr;
        double pomoDuration = 1500;
        std::function<void()> onSettingsTapped;
        std::function<void()> onUpdateTapped;
        // Ends the application. Empty: QCoreApplication::quit().
        std::function<void()> terminate;
        // Empty: AppTheme::current().isDark.
        std::function<bool()> isDark;
        // Whether the desktop composites the panel's clear pixels. Empty: the display's
        // compositing manager, followed as it comes and goes.
        std::function<bool()> isComposited;
    };

    DropdownRootContent(MenubarViewModel &viewModel, Dependencies dependencies, QObject *parent = nullptr);
    ~DropdownRootContent() override;

    // The fonts of the screens a first open can show (the idle screen, signed in or not,
    // and the own session's), for getting them ready before that open.
    static QList<QFont> firstScreenFonts();

    MenubarViewModel &viewModel() const { return *m_viewModel; }
    QObject *viewModelObject() const;
    double pomoDuration() const { return m_pomoDuration; }

    MenubarPresentationState::Value resolvedState() const;
    DropdownCard card() const;
    QString screen() const;
    int cardWidth() const { return card().width; }
    int cardRadius() const { return card().radius; }
    QString borderColorName() const;
    int borderWidth() const { return card().borderWidth; }
    QString backgroundColorName() const;
    double shadowOpacity() const { return card().shadowOpacity; }
    int shadowBlur() const { return card().shadowBlur; }
    int shadowOffsetY() const { return card().shadowOffsetY; }
    int shadowSide() const { return DropdownCard::shadowRoom(isComposited()).left(); }
    int shadowTop() const { return DropdownCard::shadowRoom(isComposited()).top(); }
    int shadowBottom() const { return DropdownCard::shadowRoom(isComposited()).bottom(); }
    // The prompt while the screen may show the question above it; null otherwise.
    QObject *taskOutcomeObject() const;
    int themeVersion() const;

    bool showsUpdateRow() const;
    QString updateText() const;
    QString updateHint() const;

    bool tokenChecked() const { return m_tokenChecked; }
    bool showsSignInStatus() const;
    bool showsLogInCard() const;
    // The token check ended without a token, whichever card then shows.
    bool logInPromptShown() const;
    static QString loggedOutText() { return QStringLiteral("You're logged out"); }
    static QString logInText() { return QStringLiteral("Log in"); }
    bool showsStartSession() const;
    static QString startSessionText() { return QStringLiteral("Start a session"); }
    bool showsFriends() const { return showsStartSession(); }
    static QString headerTitle() { return QStringLiteral("wendelbrook"); }
    static QString cancelText() { return QStringLiteral("Cancel"); }
    bool cancelEnabled() const;

    Q_INVOKABLE void showMenu();
    Q_INVOKABLE void showIdle();
    Q_INVOKABLE void showTaskDeclaration();
    Q_INVOKABLE void settingsTapped();
    Q_INVOKABLE void updateTapped();
    Q_INVOKABLE void quit();
    Q_INVOKABLE void answerTask(bool achieved);
    Q_INVOKABLE void skipTask();
    // Each appearance of the idle screen loads a stored token; once loaded, that is free.
    Q_INVOKABLE void idleScreenAppeared();
    Q_INVOKABLE void logIn();
    // Return and Escape on the current screen; true when the key did something.
    Q_INVOKABLE bool pressReturn();
    Q_INVOKABLE bool pressEscape();

signals:
    void changed();

private:
    QCoro::Task<> loadToken();
    bool isDark() const;
    bool isComposited() const;

    QPointer<MenubarViewModel> m_viewModel;
    QPointer<OAuthManager> m_oauth;
    QPointer<SignInFlow> m_signIn;
    double m_pomoDuration;
    std::function<void()> m_onSettingsTapped;
    std::function<void()> m_onUpdateTapped;
    std::function<void()> m_terminate;
    std::function<bool()> m_isDark;
    std::function<bool()> m_isComposited;
    bool m_tokenChecked = false;
};

#pragma once

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

class MenubarViewModel;

Q_MOC_INCLUDE("UI/Menubar/ViewModel/MenubarViewModel.h")

// The common ground of the session area's content objects: the view model QML hands in,
// and re-reading whenever one of the view-model signals a content cares about fires. The
// countdown's figures have a signal of their own: the timer ticks every second of a session,
// dropdown shown or not, and should re-read no other binding; off screen its ticks are held
// back until it comes on screen.
class SessionAreaContent : public QObject {
    Q_OBJECT
    Q_PROPERTY(MenubarViewModel *viewModel READ viewModel WRITE setViewModel NOTIFY viewModelChanged)
    Q_PROPERTY(bool onScreen READ onScreen WRITE setOnScreen NOTIFY onScreenChanged)

public:
    using Signal = void (MenubarViewModel::*)();

    MenubarViewModel *viewModel() const { return m_viewModel; }
    void setViewModel(MenubarViewModel *viewModel);
    // Whether anyone can see the section; on screen unless told otherwise.
    bool onScreen() const { return m_onScreen; }
    void setOnScreen(bool onScreen);

signals:
    void viewModelChanged();
    void onScreenChanged();
    // Any text or figure may read differently; `ticked` follows.
    void changed();
    // The countdown's figures alone may read differently.
    void ticked();

protected:
    SessionAreaContent(QList<Signal> followed, QObject *parent);
    // `ticking`: the signals that move only the countdown.
    SessionAreaContent(QList<Signal> followed, QList<Signal> ticking, QObject *parent);
    // After a followed signal and after a new view model; emits `changed` unless overridden.
    virtual void viewModelDidPublish();

private:
    void tick();

    bool m_onScreen = true;
    // A tick came while off screen.
    bool m_tickHeld = false;
    QList<Signal> m_followed;
    QList<Signal> m_ticking;
    QPointer<MenubarViewModel> m_viewModel;
    QList<QMetaObject::Connection> m_connections;
};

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
// dropdown shown or not, and should re-read no other binding.
class SessionAreaContent : public QObject {
    Q_OBJECT
    Q_PROPERTY(MenubarViewModel *viewModel READ viewModel WRITE setViewModel NOTIFY viewModelChanged)

public:
    using Signal = void (MenubarViewModel::*)();

    MenubarViewModel *viewModel() const { return m_viewModel; }
    void setViewModel(MenubarViewModel *viewModel);

signals:
    void viewModelChanged();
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
    QList<Signal> m_followed;
    QList<Signal> m_ticking;
    QPointer<MenubarViewModel> m_viewModel;
    QList<QMetaObject::Connection> m_connections;
};

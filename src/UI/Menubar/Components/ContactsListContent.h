#pragma once

#include "UI/Menubar/Components/ContactRow.h"
#include "UI/Menubar/Components/ContactRowsModel.h"
#include "UI/Menubar/Components/ContactsViewModel.h"

#include <QObject>
#include <QPointer>

#include <memory>

class MenubarViewModel;
class PresencePrivacyModel;

// The friends block of the idle screen: its heading, the empty-state card, at most three
// friend rows, the last privacy error and the count of further friends online. It owns
// the friends list model for as long as the section lives; the model listens to the
// socket from the first time the section is on screen and its timer runs only while it
// is. At the seconds between the model's full ticks only the shown rows count down. While
// the section is off screen (the dropdown hidden) its rows are not touched at all, so a
// presence change costs no text layout; they catch up when it shows.
// Main thread only.
class ContactsListContent : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject *viewModel READ viewModelObject WRITE setViewModelObject NOTIFY viewModelChanged)
    Q_PROPERTY(bool logInPromptShown READ logInPromptShown WRITE setLogInPromptShown NOTIFY contentChanged)
    Q_PROPERTY(bool onScreen READ onScreen WRITE setOnScreen NOTIFY onScreenChanged)
    Q_PROPERTY(ContactsViewModel *friends READ friends CONSTANT)
    Q_PROPERTY(QString heading READ heading CONSTANT)
    Q_PROPERTY(QString emptyText READ emptyText CONSTANT)
    Q_PROPERTY(QString addPeopleText READ addPeopleText CONSTANT)
    Q_PROPERTY(QString joinText READ joinText CONSTANT)
    Q_PROPERTY(bool showsEmptyCard READ showsEmptyCard NOTIFY contentChanged)
    Q_PROPERTY(ContactRowsModel *rows READ rowsModel CONSTANT)
    Q_PROPERTY(QString privacyError READ privacyError NOTIFY contentChanged)
    Q_PROPERTY(QString othersOnlineText READ othersOnlineText NOTIFY contentChanged)

public:
    explicit ContactsListContent(QObject *parent = nullptr);
    // The friends list model's clock and timer (tests); empty, the system's.
    ContactsListContent(ContactsViewModel::WallClock now, Scheduler repeatingScheduler, QObject *parent = nullptr);
    ~ContactsListContent() override;

    QObject *viewModelObject() const;
    void setViewModelObject(QObject *viewModel);
    MenubarViewModel *viewModel() const { return m_viewModel.data(); }
    // Null: the shared privacy model.
    void setPrivacyModel(PresencePrivacyModel *privacy);

    bool logInPromptShown() const { return m_logInPromptShown; }
    void setLogInPromptShown(bool shown);
    bool onScreen() const { return m_onScreen; }
    // On screen: ticking, registered with the realtime socket (which answers at once with
    // the current friends), and the rows current. Off screen: the tick stops; presence still
    // arrives and keeps the friends list model current, but the rows wait for the screen.
    void setOnScreen(bool onScreen);

    ContactsViewModel *friends() const { return m_friends.get(); }
    static QString heading() { return QStringLiteral("YOUR CIRCLE"); }
    static QString emptyText() { return QStringLiteral("See when your friends are focusing"); }
    static QString addPeopleText() { return QStringLiteral("Add people"); }
    static QString joinText() { return QStringLiteral("Join"); }

    bool showsEmptyCard() const;
    ContactRowsModel *rowsModel() { return &m_rows; }
    QString privacyError() const;
    // Empty while nobody past the shown rows is online.
    QString othersOnlineText() const;

    // Opens the join declaration for a joinable friend; anything else is ignored.
    Q_INVOKABLE void join(const QString &contactId);
    Q_INVOKABLE void addPeople();
    // The friend's context menu, at the pointer: hiding the user's presence from them.
    Q_INVOKABLE void openPrivacyMenu(const QString &contactId);

signals:
    void viewModelChanged();
    void onScreenChanged();
    void contentChanged();

private:
    void refresh();
    // Moves the countdowns of the shown friends alone.
    void tickShown(const QDateTime &now);
    void showRows();
    PresencePrivacyModel &privacy() const;

    std::unique_ptr<ContactsViewModel> m_friends;
    QPointer<MenubarViewModel> m_viewModel;
    QPointer<PresencePrivacyModel> m_privacy;
    QMetaObject::Connection m_privacyConnection;
    QList<QMetaObject::Connection> m_viewModelConnections;
    // The friends the rows show, counting down between the model's full ticks.
    QList<Contact> m_shown;
    ContactRowsModel m_rows;
    int m_othersOnline = 0;
    bool m_logInPromptShown = false;
    bool m_onScreen = false;
    // The friends changed while off screen; the rows still show what was before.
    bool m_rowsBehind = false;
};

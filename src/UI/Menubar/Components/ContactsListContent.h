#pragma once

#include "UI/Menubar/Components/ContactRow.h"
#include "UI/Menubar/Components/ContactsViewModel.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>

#include <memory>

class MenubarViewModel;
class PresencePrivacyModel;

// The friends block of the idle screen: its heading, the empty-state card, at most three
// friend rows, the last privacy error and the count of further friends online. It owns
// the friends list model for as long as the section lives; the model listens to the
// socket from the first time the section is on screen and ticks only while it is.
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
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(QString privacyError READ privacyError NOTIFY contentChanged)
    Q_PROPERTY(QString othersOnlineText READ othersOnlineText NOTIFY contentChanged)

public:
    explicit ContactsListContent(QObject *parent = nullptr);
    ~ContactsListContent() override;

    QObject *viewModelObject() const;
    void setViewModelObject(QObject *viewModel);
    MenubarViewModel *viewModel() const { return m_viewModel.data(); }
    // Null: the shared privacy model.
    void setPrivacyModel(PresencePrivacyModel *privacy);

    bool logInPromptShown() const { return m_logInPromptShown; }
    void setLogInPromptShown(bool shown);
    bool onScreen() const { return m_onScreen; }
    // On screen: ticking, and registered with the realtime socket (which answers at once
    // with the current friends). Off screen: the tick stops; presence still arrives.
    void setOnScreen(bool onScreen);

    ContactsViewModel *friends() const { return m_friends.get(); }
    static QString heading() { return QStringLiteral("YOUR CIRCLE"); }
    static QString emptyText() { return QStringLiteral("See when your friends are focusing"); }
    static QString addPeopleText() { return QStringLiteral("Add people"); }
    static QString joinText() { return QStringLiteral("Join"); }

    bool showsEmptyCard() const;
    const QList<ContactRow> &shownRows() const { return m_rows; }
    QVariantList rows() const;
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
    void rowsChanged();

private:
    void refresh();
    PresencePrivacyModel &privacy() const;

    std::unique_ptr<ContactsViewModel> m_friends;
    QPointer<MenubarViewModel> m_viewModel;
    QPointer<PresencePrivacyModel> m_privacy;
    QMetaObject::Connection m_privacyConnection;
    QList<QMetaObject::Connection> m_viewModelConnections;
    QList<ContactRow> m_rows;
    int m_othersOnline = 0;
    bool m_logInPromptShown = false;
    bool m_onScreen = false;
};

#include "UI/Menubar/Components/ContactsListContent.h"

#include "Networking/Channel/PhoenixSocket.h"
#include "Services/PresencePrivacyModel.h"
#include "UI/Menubar/ViewModel/MenubarViewModel.h"
#include "UI/Menus/PresenceHidingMenu.h"

#include <QCursor>
#include <QMenu>

ContactsListContent::ContactsListContent(QObject *parent)
    : ContactsListContent({}, {}, parent)
{
}

ContactsListContent::ContactsListContent(ContactsViewModel::WallClock now, Scheduler repeatingScheduler,
                                         QObject *parent)
    : QObject(parent)
    , m_friends(std::make_unique<ContactsViewModel>(std::move(now), std::move(repeatingScheduler)))
{
    connect(m_friends.get(), &ContactsViewModel::friendsChanged, this, &ContactsListContent::refresh);
    connect(m_friends.get(), &ContactsViewModel::secondPassed, this, &ContactsListContent::tickShown);
    connect(m_friends.get(), &ContactsViewModel::showsEmptyStateChanged, this, [this] {
        if (m_onScreen)
            emit contentChanged();
        else
            m_rowsBehind = true;
    });
    setPrivacyModel(nullptr);
}

ContactsListContent::~ContactsListContent()
{
    m_friends->stopTimer();
}

QObject *ContactsListContent::viewModelObject() const
{
    return m_viewModel.data();
}

void ContactsListContent::setViewModelObject(QObject *object)
{
    auto *viewModel = qobject_cast<MenubarViewModel *>(object);
    if (viewModel == m_viewModel)
        return;
    for (const QMetaObject::Connection &connection : std::as_const(m_viewModelConnections))
        disconnect(connection);
    m_viewModelConnections.clear();
    m_viewModel = viewModel;
    if (viewModel) {
        // Whether a row offers "Join" follows the user's own session and joins in flight.
        m_viewModelConnections = {
            connect(viewModel, &MenubarViewModel::sessionStateChanged, this, &ContactsListContent::refresh),
            connect(viewModel, &MenubarViewModel::isJoiningChanged, this, &ContactsListContent::refresh),
        };
    }
    emit viewModelChanged();
    refresh();
    if (m_onScreen)
        setOnScreen(true);
}

void ContactsListContent::setPrivacyModel(PresencePrivacyModel *privacy)
{
    disconnect(m_privacyConnection);
    m_privacy = privacy ? privacy : &PresencePrivacyModel::shared();
    m_privacyConnection =
        connect(m_privacy.data(), &PresencePrivacyModel::errorChanged, this, &ContactsListContent::contentChanged);
    emit contentChanged();
}

PresencePrivacyModel &ContactsListContent::privacy() const
{
    return m_privacy ? *m_privacy : PresencePrivacyModel::shared();
}

void ContactsListContent::setLogInPromptShown(bool shown)
{
    if (m_logInPromptShown == shown)
        return;
    m_logInPromptShown = shown;
    emit contentChanged();
}

void ContactsListContent::setOnScreen(bool onScreen)
{
    const bool changed = m_onScreen != onScreen;
    m_onScreen = onScreen;
    if (onScreen) {
        // The socket's answer to a new observer refreshes the rows and clears the mark, but
        // what else changed while hidden (the empty card) is announced only here.
        const bool behind = m_rowsBehind;
        m_friends->startTimer();
        // Other socket kinds (tests' scripted ones) carry no presence.
        if (m_viewModel) {
            if (auto *socket = dynamic_cast<PhoenixSocket *>(m_viewModel->socket()))
                socket->observePresence(m_friends.get());
        }
        // The socket answers a new observer at once, which refreshes the rows; what came
        // while the panel was hidden is shown now either way.
        if (behind || m_rowsBehind) {
            refresh();
            emit contentChanged();
        }
    } else {
        m_friends->stopTimer();
    }
    if (changed)
        emit onScreenChanged();
}

bool ContactsListContent::showsEmptyCard() const
{
    return m_friends->showsEmptyState() && !m_logInPromptShown;
}

void ContactsListContent::refresh()
{
    // The rows and the count are texts the panel lays out: while nobody can see them they are
    // left as they are, and brought up to date when the panel shows.
    if (!m_onScreen) {
        m_rowsBehind = true;
        return;
    }
    m_rowsBehind = false;
    const QList<Contact> circle = m_friends->circleFriends();
    m_shown = ContactRow::shown(circle);
    // The model's countdowns may be as old as its last full tick. A pomo without an end
    // counts down by the tick alone, and the model ticks it every second itself.
    const QDateTime now = m_friends->currentTime();
    for (Contact &contact : m_shown) {
        if (!contact.currentPomo || contact.currentPomo->endsAt)
            contact.tick(now);
    }
    showRows();
    const int othersOnline = ContactRow::othersOnlineCount(circle);
    if (othersOnline != m_othersOnline) {
        m_othersOnline = othersOnline;
        emit contentChanged();
    }
}

void ContactsListContent::tickShown(const QDateTime &now)
{
    for (Contact &contact : m_shown)
        contact.tick(now);
    showRows();
}

void ContactsListContent::showRows()
{
    QList<ContactRow> rows;
    if (m_viewModel) {
        for (const Contact &contact : std::as_const(m_shown))
            rows.append(ContactRow::make(contact, m_viewModel->sessionState(), m_viewModel->isJoining()));
    }
    m_rows.setRows(rows);
}

QString ContactsListContent::privacyError() const
{
    return privacy().error().value_or(QString());
}

QString ContactsListContent::othersOnlineText() const
{
    if (m_othersOnline < 1)
        return {};
    return QString::number(m_othersOnline) + QStringLiteral(" others online");
}

void ContactsListContent::join(const QString &contactId)
{
    if (!m_viewModel)
        return;
    // Only a shown row offers the join, and its countdown is the current one.
    const auto found =
        std::find_if(m_shown.cbegin(), m_shown.cend(), [&](const Contact &contact) { return contact.id == contactId; });
    if (found == m_shown.cend()
        || !ContactRow::isJoinable(*found, m_viewModel->sessionState(), m_viewModel->isJoining()))
        return;
    const Pomo &pomo = *found->currentPomo;
    JoinTarget target;
    target.pomoId = *pomo.rootServerID;
    target.hostName = pomo.hostName;
    target.endTime = QDateTime::currentDateTimeUtc().addMSecs(qint64(pomo.timeRemaining * 1000));
    target.totalDuration = pomo.totalDuration;
    m_viewModel->showJoinDeclaration(target);
}

void ContactsListContent::addPeople()
{
    if (m_viewModel)
        m_viewModel->openPeople();
}

void ContactsListContent::openPrivacyMenu(const QString &contactId)
{
    auto *menu = new QMenu;
    menu->setAttribute(Qt::WA_DeleteOnClose);
    PresenceHidingMenu::addTo(*menu, privacy(), contactId);
    menu->popup(QCursor::pos());
}

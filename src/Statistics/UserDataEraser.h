#pragma once

#include "Networking/Account/SignOutParticipant.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

class PomoManager;
class StatisticsManager;
class UserDefaults;

// What a sign-out asks of this application while no menu-bar controller exists: stop the
// user's own timer and erase everything of the user that the settings hold, so nothing of
// one account is ever sent, shown or stored under the next.
//
// The erase is marked ("wendelbrook.stats.erasePending") before anything else happens and
// cleared only once the settings were written without the user's data. While the mark is
// set the account manager refuses a new sign-in, retrying the erase first.
//
// Main thread only.
class UserDataEraser : public QObject, public SignOutParticipant {
    Q_OBJECT

public:
    // The user's own data among the settings: the queued session events (as earlier
    // versions kept them), the statistics sync point and the recent objectives. The
    // outbox's own file beside the settings is removed as well, and so are the copies of the
    // settings once kept aside as unreadable, which hold the same keys.
    static const QStringList kUserDataKeys;

    // `settings` holds the user's data; `marks` is where the account manager reads the
    // erase mark (the same store in the application). Both must outlive the eraser. The
    // timer, with its outbox, and the statistics are held weakly.
    UserDataEraser(UserDefaults &settings, UserDefaults &marks, PomoManager *pomoManager,
                   StatisticsManager *statistics = nullptr, QObject *parent = nullptr);

    QCoro::Task<> beginActivity() override;
    // Sets the erase mark and writes it through, so an interrupted sign-out still erases;
    // from here until the erase no session is recorded or counted.
    void markUserDataForErasure() override;
    // Stops a running own pomo the way the user would, so its end still reaches the
    // service for the user who started it, and no later completion queues it for the
    // next one.
    QCoro::Task<> endActivity() override;
    // Empties the outbox, removes its file, kUserDataKeys and the settings' unreadable
    // copies (see UnreadableCopies), and deletes the recorded sessions; clears the mark once all of that was done. Throws UserDataError::notErased
    // when the settings cannot be written, and the statistics' error when the sessions remain.
    QCoro::Task<> eraseUserData() override;

private:
    UserDefaults &m_settings;
    UserDefaults &m_marks;
    QPointer<PomoManager> m_pomoManager;
    QPointer<StatisticsManager> m_statistics;
};

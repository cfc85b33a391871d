#pragma once

#include "UI/Menubar/Components/Screens/ScreenContent.h"
#include "UI/Menubar/ViewModel/JoinTarget.h"

#include <QString>
#include <QVariantList>

#include <optional>

// What the task declaration screen shows and does. Without a pending join the typed text
// becomes the objective of a session the user hosts ("Go"); with one it becomes the
// user's task label in that session ("Join"). The screen keeps only the typed text and
// the field's focus; every effect goes through the view model.
//
// Main thread only.
class QuickActionsContent : public ScreenContent {
    Q_OBJECT
    // The length of a session started here, seconds.
    Q_PROPERTY(double pomoDuration READ pomoDuration WRITE setPomoDuration NOTIFY pomoDurationChanged)

    Q_PROPERTY(bool isJoinMode READ isJoinMode NOTIFY changed)
    // "Joining <host>’s session"; empty without a pending join.
    Q_PROPERTY(QString joiningCaption READ joiningCaption NOTIFY changed)
    // The last failed join's message, only while joining; empty otherwise.
    Q_PROPERTY(QString joinErrorText READ joinErrorText NOTIFY changed)
    Q_PROPERTY(QString submitTitle READ submitTitle NOTIFY changed)
    Q_PROPERTY(QString submitAccessibleName READ submitAccessibleName NOTIFY changed)
    Q_PROPERTY(QString submitAccessibleHint READ submitAccessibleHint NOTIFY changed)
    // While a sign-out runs or a join is in flight: neither the button nor a recent row acts.
    Q_PROPERTY(bool isSubmitDisabled READ isSubmitDisabled NOTIFY changed)
    // Newest first; each a map of objective, durationText, accessibleName (objective and
    // spoken minutes).
    Q_PROPERTY(QVariantList recentTasks READ recentTasks NOTIFY changed)
    Q_PROPERTY(QString recentTaskHint READ recentTaskHint NOTIFY changed)
    Q_PROPERTY(QString placeholder READ placeholder CONSTANT)
    Q_PROPERTY(QString fieldAccessibleName READ fieldAccessibleName CONSTANT)
    Q_PROPERTY(QString recentHeading READ recentHeading CONSTANT)

public:
    explicit QuickActionsContent(QObject *parent = nullptr);

    double pomoDuration() const { return m_pomoDuration; }
    void setPomoDuration(double seconds);

    bool isJoinMode() const { return pendingJoin().has_value(); }
    QString joiningCaption() const;
    QString joinErrorText() const;
    QString submitTitle() const { return submitTitle(pendingJoin()); }
    QString submitAccessibleName() const { return submitAccessibilityLabel(pendingJoin()); }
    QString submitAccessibleHint() const;
    bool isSubmitDisabled() const;
    QVariantList recentTasks() const;
    QString recentTaskHint() const;
    static QString placeholder() { return QStringLiteral("What are you working on?"); }
    static QString fieldAccessibleName();
    static QString recentHeading() { return QStringLiteral("RECENT TASKS"); }

    static QString submitTitle(const std::optional<JoinTarget> &joining);
    static QString submitAccessibilityLabel(const std::optional<JoinTarget> &joining);

    // The typed text, trimmed of white space and line breaks at both ends (it may end up
    // empty), submitted as below.
    Q_INVOKABLE void submitTyped(const QString &text);
    // Starts a session with the objective, or joins the pending session with it as the
    // task label, as it is given. Does nothing while disabled.
    Q_INVOKABLE void submit(const QString &objective);

signals:
    void pomoDurationChanged();
    // A start went out or a join succeeded: the field empties and gives up focus.
    void fieldCleared();

protected:
    void watch(MenubarViewModel &viewModel) override;
    void unwatch(MenubarViewModel &viewModel) override;

private:
    std::optional<JoinTarget> pendingJoin() const;
    QString hostName() const;
    void startSession(const QString &objective);
    void joinSession(const QString &objective);

    double m_pomoDuration = 1500;
};

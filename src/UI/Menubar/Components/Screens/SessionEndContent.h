#pragma once

#include "UI/Menubar/Components/Screens/ScreenContent.h"

#include <QString>

// What the end screens show and do once a focus session has ended: the time-up screen
// ("Session complete") and, after it, the end summary ("Good session."). They keep no
// state of their own; every button is one view-model operation.
//
// Main thread only.
class SessionEndContent : public ScreenContent {
    Q_OBJECT
    // The end summary; any other state draws the time-up screen.
    Q_PROPERTY(bool isSummary READ isSummary NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString productWord READ productWord CONSTANT)
    Q_PROPERTY(QString taskName READ taskName NOTIFY changed)
    // "25 min" on the summary, "25" on the time-up screen.
    Q_PROPERTY(QString minutesText READ minutesText NOTIFY changed)
    Q_PROPERTY(QString minutesCaption READ minutesCaption NOTIFY changed)
    Q_PROPERTY(QString minutesAccessibleName READ minutesAccessibleName NOTIFY changed)
    // The today figure (and on the time-up screen its divider) only once the count is known.
    Q_PROPERTY(bool showsToday READ showsToday NOTIFY changed)
    Q_PROPERTY(QString todayText READ todayText NOTIFY changed)
    Q_PROPERTY(QString todayCaption READ todayCaption CONSTANT)
    Q_PROPERTY(QString todayAccessibleName READ todayAccessibleName NOTIFY changed)
    Q_PROPERTY(bool showsStartAnother READ showsStartAnother NOTIFY changed)
    Q_PROPERTY(bool showsStartBreak READ showsStartBreak NOTIFY changed)
    Q_PROPERTY(QString startAnotherTitle READ startAnotherTitle CONSTANT)
    Q_PROPERTY(QString startBreakTitle READ startBreakTitle CONSTANT)
    Q_PROPERTY(QString closeTitle READ closeTitle CONSTANT)

public:
    explicit SessionEndContent(QObject *parent = nullptr);

    bool isSummary() const;
    QString title() const;
    static QString productWord() { return QStringLiteral("WENDELBROOK"); }
    QString taskName() const;
    // completedDuration in whole minutes, cut toward zero.
    qint64 completedMinutes() const;
    QString minutesText() const;
    QString minutesCaption() const;
    QString minutesAccessibleName() const;
    bool showsToday() const;
    QString todayText() const;
    static QString todayCaption() { return QStringLiteral("TODAY"); }
    QString todayAccessibleName() const;
    bool showsStartAnother() const { return !isSigningOut(); }
    bool showsStartBreak() const;
    static QString startAnotherTitle() { return QStringLiteral("Start another"); }
    static QString startBreakTitle() { return QStringLiteral("Start break"); }
    static QString closeTitle() { return QStringLiteral("Close"); }

    Q_INVOKABLE void startAnother();
    Q_INVOKABLE void startBreak();
    // Time-up: on to the summary when today's count is known, else idle. Summary: idle.
    Q_INVOKABLE void close();
    Q_INVOKABLE void openMenu();
    // Return: "Start another" while it is shown.
    Q_INVOKABLE void defaultAction();

protected:
    void watch(MenubarViewModel &viewModel) override;
};

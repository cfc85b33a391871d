#pragma once

#include "Models/PodMemberStatus.h"
#include "Platform/Scheduler.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <functional>

class PodReadyCheck;

// What the pod ready card shows of its check, and where its buttons go: the title, the
// countdown to the next block (refreshed every second while the card lives), the members'
// answers, and the Ready button's state.
//
// A Ready answer reads "Sent" only once the service has it; an answer that could not be
// sent says so, and Ready stays pressable to send it again. Main thread only.
class PodReadyCardContent : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool hasBreak READ hasBreak NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString countdownText READ countdownText NOTIFY countdownChanged)
    // One map per member, in the pod's order: name, ready (bool), statusText, accessibleValue.
    Q_PROPERTY(QVariantList members READ members NOTIFY changed)
    Q_PROPERTY(bool showsReadyCheckmark READ showsReadyCheckmark NOTIFY changed)
    Q_PROPERTY(bool readyEnabled READ readyEnabled NOTIFY changed)
    Q_PROPERTY(QString readyAccessibleValue READ readyAccessibleValue NOTIFY changed)
    // Shown under the buttons: empty unless the answer did not reach the service.
    Q_PROPERTY(QString sendNotice READ sendNotice NOTIFY changed)
    Q_PROPERTY(QString readyText READ readyText CONSTANT)
    Q_PROPERTY(QString sitOutText READ sitOutText CONSTANT)

public:
    using WallClock = std::function<QDateTime()>;

    // Empty functions: the current time, and a one-second tick on the continuous clock.
    explicit PodReadyCardContent(PodReadyCheck &check, WallClock now = {}, Scheduler repeating = {},
                                 QObject *parent = nullptr);
    ~PodReadyCardContent() override;

    // "Starts in m:ss" to `start`, whole seconds rounded up; minutes uncapped; a start
    // that has passed reads 0:00.
    static QString countdownText(const QDateTime &start, const QDateTime &now);
    // A member's spoken answer: "Ready", "Sitting out" or "No answer yet".
    static QString memberAccessibleValue(const PodMemberStatus &member);

    bool hasBreak() const;
    QString title() const;
    QString countdownText() const;
    QVariantList members() const;
    bool showsReadyCheckmark() const;
    bool readyEnabled() const;
    QString readyAccessibleValue() const;
    QString sendNotice() const;
    QString readyText() const { return QStringLiteral("Ready"); }
    QString sitOutText() const { return QStringLiteral("Sit this one out"); }

    // Return and the Ready button; nothing while the Ready answer is sent or on its way.
    Q_INVOKABLE void markReady();
    // Escape and the other button; the check takes the card down.
    Q_INVOKABLE void sitOut();

signals:
    void changed();
    void countdownChanged();

private:
    bool readyNotSent() const;

    QPointer<PodReadyCheck> m_check;
    WallClock m_now;
    Cancel m_tick;
};

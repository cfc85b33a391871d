#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QObject>
#include <QString>

// A session offered for joining, held while the user names a task for it.
struct JoinTarget {
    Q_GADGET
    Q_PROPERTY(QString pomoId MEMBER pomoId CONSTANT)
    Q_PROPERTY(QString hostName MEMBER hostName CONSTANT)
    Q_PROPERTY(QDateTime endTime MEMBER endTime CONSTANT)
    Q_PROPERTY(double totalDuration MEMBER totalDuration CONSTANT)
public:
    QString pomoId{};
    QString hostName{};
    QDateTime endTime{};
    // Seconds.
    double totalDuration = 0;

    friend bool operator==(const JoinTarget &, const JoinTarget &) = default;
};

Q_DECLARE_METATYPE(JoinTarget)

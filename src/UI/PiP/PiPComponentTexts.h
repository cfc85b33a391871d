#pragma once

#include <QObject>
#include <QString>

// The fixed words of the picture-in-picture components, for QML.
class PiPComponentTexts : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString publicSpace READ publicSpace CONSTANT)
    Q_PROPERTY(QString sendVideo READ sendVideo CONSTANT)
    Q_PROPERTY(QString notNow READ notNow CONSTANT)

public:
    using QObject::QObject;

    QString publicSpace() const;
    QString sendVideo() const;
    QString notNow() const;
};

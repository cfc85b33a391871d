#pragma once

#include <QObject>
#include <QString>

// The spoken label of the chevron that opens the dropdown's menu screen.
class PanelMenuButtonContent : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString accessibleName READ accessibleName CONSTANT)
public:
    using QObject::QObject;
    static QString accessibleName() { return QStringLiteral("Menu"); }
};

#pragma once

#include <QColor>
#include <QFont>
#include <QObject>

// The panels' colours and fonts for QML views, read from MenubarTheme. Views bind to the
// properties; after the app-wide theme change every binding reads again.
class MenubarQmlTheme : public QObject {
    Q_OBJECT
    Q_PROPERTY(QColor background READ background NOTIFY changed)
    Q_PROPERTY(QColor cardBackground READ cardBackground NOTIFY changed)
    Q_PROPERTY(QColor textPrimary READ textPrimary NOTIFY changed)
    Q_PROPERTY(QColor textSecondaryStrong READ textSecondaryStrong NOTIFY changed)
    Q_PROPERTY(QColor accentText READ accentText NOTIFY changed)
    Q_PROPERTY(QColor brandPrimary READ brandPrimary NOTIFY changed)

public:
    explicit MenubarQmlTheme(QObject *parent = nullptr);

    QColor background() const;
    QColor cardBackground() const;
    QColor textPrimary() const;
    QColor textSecondaryStrong() const;
    QColor accentText() const;
    QColor brandPrimary() const;

    // Sizes in points, weights as in CSS (400 regular, 600 semibold).
    Q_INVOKABLE QFont uiFont(double size, int cssWeight) const;
    Q_INVOKABLE QFont monoFont(double size, int cssWeight) const;

signals:
    void changed();
};

#pragma once

#include "UI/Menubar/Theme/MenubarTheme.h"

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QStringList>
#include <QWidget>

// Where a Qt Widgets window of the application, shown, is drawn or coloured other than in
// the current appearance (AppTheme::current()): its background as drawn, its labels' and
// buttons' colours. Empty when it is all in the appearance.
inline QStringList offTheme(QWidget &window)
{
    QStringList off;
    const auto expect = [&off](const QString &what, const QColor &shown, const QColor &wanted) {
        if (shown.rgb() != wanted.rgb())
            off << QStringLiteral("%1 is %2, not %3").arg(what, shown.name(), wanted.name());
    };
    const QImage drawn = window.grab().toImage();
    expect(QStringLiteral("the window's corner"), drawn.pixelColor(2, 2), MenubarTheme::background());
    const QList<QLabel *> labels = window.findChildren<QLabel *>();
    for (QLabel *label : labels) {
        if (label->text().isEmpty())
            continue;
        expect(label->text(), label->palette().color(label->foregroundRole()), MenubarTheme::textPrimary());
        expect(QStringLiteral("behind ") + label->text(), label->palette().color(label->backgroundRole()),
               MenubarTheme::background());
    }
    const QList<QAbstractButton *> buttons = window.findChildren<QAbstractButton *>();
    for (QAbstractButton *button : buttons) {
        expect(button->text(), button->palette().color(QPalette::ButtonText), MenubarTheme::textPrimary());
        expect(button->text() + QStringLiteral("'s face"), button->palette().color(QPalette::Button),
               MenubarTheme::cardBackground());
    }
    return off;
}

#pragma once

#include "Updates/UpdateWindowState.h"

#include <QList>
#include <QString>

// The update window's texts and buttons for one state; the widget only lays them out.
struct UpdateWindowModel {
    enum class Button { Install, RemindLater, Skip, Cancel, Done };
    struct ButtonRow {
        Button button;
        QString text;
        bool enabled = true;
        bool isDefault = false;
        bool operator==(const ButtonRow &) const = default;
    };

    bool visible = false;
    QString title;
    QString body;
    QString notes;
    bool showsProgress = false;
    QList<ButtonRow> buttons;

    static UpdateWindowModel from(const UpdateWindowState &state);
};

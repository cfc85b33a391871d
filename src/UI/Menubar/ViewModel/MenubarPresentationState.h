#pragma once

#include <QList>
#include <QObject>

// Which screen the dropdown shows. `Focusing` is never assigned: the dropdown shows the
// running-session screen for `Idle` while a session runs.
class MenubarPresentationState {
    Q_GADGET
public:
    enum Value { EndSummary, Focusing, Idle, Menu, TaskDeclaration, TimeUp };
    Q_ENUM(Value)
};

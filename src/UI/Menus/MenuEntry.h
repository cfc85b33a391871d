#pragma once

#include "UI/Menus/MenuAction.h"

#include <QKeySequence>
#include <QString>

#include <optional>

// One row of a menu as data: a separator, or a titled command with its shortcut.
struct MenuEntry {
    QString title; // empty for a separator
    QKeySequence shortcut;
    std::optional<MenuAction> action;

    bool isSeparator() const { return !action.has_value(); }

    static MenuEntry separator() { return {}; }
    static MenuEntry item(QString title, MenuAction action, QKeySequence shortcut = {})
    {
        return {std::move(title), std::move(shortcut), action};
    }

    friend bool operator==(const MenuEntry &, const MenuEntry &) = default;
};

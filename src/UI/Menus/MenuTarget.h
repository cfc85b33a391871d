#pragma once

#include "UI/Menus/MenuAction.h"

// Receives the menus' commands and says which of them are available.
class MenuTarget {
public:
    virtual ~MenuTarget() = default;
    virtual void perform(MenuAction action) = 0;
    // Whether the item sending `action` is enabled; asked each time a menu is built.
    virtual bool validateMenuItem(MenuAction action) const = 0;
};

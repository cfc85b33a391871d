#pragma once

#include "Models/PresenceState.h"

#include <QString>

// A person in the lobby, the signed-in user included. `id` is the key under which
// presence lists the person.
struct User {
    QString id{};
    QString name{};
    PresenceState presence{};

    friend bool operator==(const User &, const User &) = default;
};

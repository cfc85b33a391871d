#pragma once

#include "Models/PodReadiness.h"

#include <QString>

#include <optional>

// What presence says of one member of a person's pod: who, and their answer to the
// ready check (absent until they answer).
struct PodMember {
    QString userId{};
    std::optional<PodReadiness> ready{};

    friend bool operator==(const PodMember &, const PodMember &) = default;
};

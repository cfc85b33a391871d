#pragma once

#include "Models/PodReadiness.h"

#include <QString>

#include <optional>

// A pod member as the ready check and a pod break show them: a name and an answer.
struct PodMemberStatus {
    QString name{};
    std::optional<PodReadiness> ready{};

    friend bool operator==(const PodMemberStatus &, const PodMemberStatus &) = default;
};

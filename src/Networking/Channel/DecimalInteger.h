#pragma once

#include <QString>

#include <optional>

// Ids travel as JSON integers where the service expects numbers, but the application holds
// them as text. Only a whole decimal text converts: an optional "+" or "-", then one or
// more ASCII digits (leading zeros allowed) and nothing else, within the signed 64-bit range.
struct DecimalInteger {
    static std::optional<qint64> parse(const QString &text);
};

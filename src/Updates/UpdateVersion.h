#pragma once

#include <QList>
#include <QString>

#include <compare>
#include <optional>

// A release version: one to four dot-separated decimal numbers ("1", "1.2", "1.2.3"),
// each at most nine digits. Missing trailing parts count as zero, so "1.2" == "1.2.0".
class UpdateVersion {
public:
    static std::optional<UpdateVersion> parse(const QString &text);

    std::strong_ordering operator<=>(const UpdateVersion &other) const;
    bool operator==(const UpdateVersion &other) const { return (*this <=> other) == 0; }

private:
    QList<int> m_parts;
};

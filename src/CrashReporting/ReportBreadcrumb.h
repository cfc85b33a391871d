#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <optional>

// One entry of the reporter's breadcrumb trail: what happened shortly before an event.
struct ReportBreadcrumb {
    QDateTime timestamp;
    QString level = QStringLiteral("error");
    QString category;
    std::optional<QString> message;
    QJsonObject data;

    QJsonObject toJson() const;

    bool operator==(const ReportBreadcrumb &) const = default;
};

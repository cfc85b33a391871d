#pragma once

#include "CrashReporting/ReportBreadcrumb.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

// One event as the reporter sends it: a logged error or a crash. Fields that the
// application never fills itself (user, server name, request, extra data) exist because
// the scrubber must be able to strip them whoever filled them.
struct ReportEvent {
    struct Message {
        QString formatted;
        std::optional<QString> messageTemplate;
        QStringList params;

        bool operator==(const Message &) const = default;
    };

    struct Frame {
        std::optional<QString> function;
        // The module (executable or shared library) the frame's code belongs to.
        std::optional<QString> package;
        std::optional<QString> fileName;
        std::optional<QString> instructionAddress;

        bool operator==(const Frame &) const = default;
    };

    // Frames run from the outermost call to the innermost, as the protocol expects.
    struct StackTrace {
        std::vector<Frame> frames;

        bool operator==(const StackTrace &) const = default;
    };

    struct Exception {
        QString type;
        std::optional<QString> value;
        std::optional<StackTrace> stackTrace;
        // How it was caught: "signal" for a fatal signal, with its number.
        std::optional<QString> mechanism;
        std::optional<int> signalNumber;
        bool handled = true;

        bool operator==(const Exception &) const = default;
    };

    struct Thread {
        qint64 id = 0;
        std::optional<QString> name;
        bool crashed = false;
        bool current = false;
        bool main = false;
        std::optional<StackTrace> stackTrace;

        bool operator==(const Thread &) const = default;
    };

    // An object (executable or shared library) that frames belong to: where it was loaded
    // and which file it is (its GNU build id), so that their addresses can be symbolized.
    struct DebugImage {
        QString type = QStringLiteral("elf");
        std::optional<QString> codeFile;
        std::optional<QString> imageAddress;
        std::optional<qint64> imageSize;
        std::optional<QString> codeId;

        bool operator==(const DebugImage &) const = default;
    };

    QString eventId;
    QDateTime timestamp;
    QString level = QStringLiteral("error");
    std::optional<Message> message;
    std::vector<Exception> exceptions;
    std::vector<Thread> threads;
    std::optional<StackTrace> stackTrace;
    std::vector<DebugImage> debugImages;
    std::optional<std::vector<ReportBreadcrumb>> breadcrumbs;
    std::map<QString, QString> tags;
    QString release;
    QString environment;
    std::optional<QJsonObject> user;
    std::optional<QString> serverName;
    std::optional<QJsonObject> request;
    std::optional<QJsonObject> extra;
    // A map of maps ("os", "device", ...).
    QJsonObject contexts;

    // The protocol's JSON form of the event.
    QJsonObject toJson() const;

    bool operator==(const ReportEvent &) const = default;
};

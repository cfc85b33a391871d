/*
 * Turns a ReportEvent into the JSON object that goes into an envelope. toJson writes the
 * identifying fields unconditionally, then adds each optional part only when it is there, so a
 * missing value leaves out its key instead of becoming null. Lists are wrapped in an object under
 * "values", "frames" or "images". Stack traces of exceptions, threads and the event itself share
 * one helper, so they have the same form wherever they appear.
 */
#include "CrashReporting/ReportEvent.h"

#include <QJsonArray>

namespace {

// Tests whether a value is set, not whether it is empty: an optional holding an empty string or an
// empty object is still written.
template <typename T>
void insertIf(QJsonObject &object, const QString &key, const std::optional<T> &value)
{
    if (value)
        object.insert(key, *value);
}

// Frames keep the order they have in the trace, so whoever fills it must already have put the
// outermost call first. A frame with no field set still adds an empty object, which keeps the
// positions of the others.
QJsonObject stackTraceJson(const ReportEvent::StackTrace &trace)
{
    QJsonArray frames;
    for (const ReportEvent::Frame &frame : trace.frames) {
        QJsonObject object;
        insertIf(object, QStringLiteral("function"), frame.function);
        insertIf(object, QStringLiteral("package"), frame.package);
        insertIf(object, QStringLiteral("filename"), frame.fileName);
        insertIf(object, QStringLiteral("instruction_addr"), frame.instructionAddress);
        frames.append(object);
    }
    return QJsonObject{{QStringLiteral("frames"), frames}};
}

} // namespace

QJsonObject ReportEvent::toJson() const
{
    // These keys are written even when their strings are empty; nothing here checks that the event
    // was completed first.
    QJsonObject object{
        {QStringLiteral("event_id"), eventId},
        {QStringLiteral("timestamp"), timestamp.toUTC().toString(Qt::ISODateWithMs)},
        {QStringLiteral("platform"), QStringLiteral("native")},
        {QStringLiteral("level"), level},
        {QStringLiteral("release"), release},
        {QStringLiteral("environment"), environment},
    };
    if (message) {
        QJsonObject messageObject{{QStringLiteral("formatted"), message->formatted}};
        // Params are written only together with a template, since they fill its placeholders;
        // without one, params that were set are dropped and just the formatted text goes out.
        if (message->messageTemplate) {
            messageObject.insert(QStringLiteral("message"), *message->messageTemplate);
            messageObject.insert(QStringLiteral("params"), QJsonArray::fromStringList(message->params));
        }
        object.insert(QStringLiteral("message"), messageObject);
    }
    if (!exceptions.empty()) {
        QJsonArray values;
        for (const Exception &exception : exceptions) {
            QJsonObject value{{QStringLiteral("type"), exception.type}};
            insertIf(value, QStringLiteral("value"), exception.value);
            if (exception.stackTrace)
                value.insert(QStringLiteral("stacktrace"), stackTraceJson(*exception.stackTrace));
            // The handled flag and the signal number live inside the mechanism, so both are lost
            // when no mechanism is set, even if handled is false.
            if (exception.mechanism) {
                QJsonObject mechanism{{QStringLiteral("type"), *exception.mechanism},
                                      {QStringLiteral("handled"), exception.handled}};
                if (exception.signalNumber) {
                    // The number sits two levels down: signal 11 becomes
                    // "meta":{"signal":{"number":11}}.
                    mechanism.insert(QStringLiteral("meta"),
                                     QJsonObject{{QStringLiteral("signal"),
                                                  QJsonObject{{QStringLiteral("number"), *exception.signalNumber}}}});
                }
                value.insert(QStringLiteral("mechanism"), mechanism);
            }
            values.append(value);
        }
        object.insert(QStringLiteral("exception"), QJsonObject{{QStringLiteral("values"), values}});
    }
    if (!threads.empty()) {
        QJsonArray values;
        for (const Thread &thread : threads) {
            // The id and the three flags are written for every thread, false included; only the
            // name and the trace can be absent.
            QJsonObject value{{QStringLiteral("id"), thread.id},
                              {QStringLiteral("crashed"), thread.crashed},
                              {QStringLiteral("current"), thread.current},
                              {QStringLiteral("main"), thread.main}};
            insertIf(value, QStringLiteral("name"), thread.name);
            if (thread.stackTrace)
                value.insert(QStringLiteral("stacktrace"), stackTraceJson(*thread.stackTrace));
            values.append(value);
        }
        object.insert(QStringLiteral("threads"), QJsonObject{{QStringLiteral("values"), values}});
    }
    if (stackTrace)
        object.insert(QStringLiteral("stacktrace"), stackTraceJson(*stackTrace));
    if (!debugImages.empty()) {
        QJsonArray images;
        for (const DebugImage &image : debugImages) {
            QJsonObject value{{QStringLiteral("type"), image.type}};
            insertIf(value, QStringLiteral("code_file"), image.codeFile);
            insertIf(value, QStringLiteral("image_addr"), image.imageAddress);
            insertIf(value, QStringLiteral("image_size"), image.imageSize);
            insertIf(value, QStringLiteral("code_id"), image.codeId);
            images.append(value);
        }
        object.insert(QStringLiteral("debug_meta"), QJsonObject{{QStringLiteral("images"), images}});
    }
    // Unlike the plain vectors above, breadcrumbs are optional as a whole: an unset trail writes
    // no key, while a set but empty one writes "values":[].
    if (breadcrumbs) {
        QJsonArray values;
        for (const ReportBreadcrumb &breadcrumb : *breadcrumbs)
            values.append(breadcrumb.toJson());
        object.insert(QStringLiteral("breadcrumbs"), QJsonObject{{QStringLiteral("values"), values}});
    }
    if (!tags.empty()) {
        QJsonObject tagObject;
        for (const auto &[key, value] : tags)
            tagObject.insert(key, value);
        object.insert(QStringLiteral("tags"), tagObject);
    }
    insertIf(object, QStringLiteral("user"), user);
    insertIf(object, QStringLiteral("server_name"), serverName);
    insertIf(object, QStringLiteral("request"), request);
    insertIf(object, QStringLiteral("extra"), extra);
    // Contexts are not optional, so emptiness stands for absence here, as it does for the tags.
    if (!contexts.isEmpty())
        object.insert(QStringLiteral("contexts"), contexts);
    return object;
}

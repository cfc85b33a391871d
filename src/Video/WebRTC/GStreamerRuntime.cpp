/*
 * Starts and ends GStreamer for the process, passes work to the main thread and turns framework
 * errors into AppError. The only state is the outcome of the one initialisation.
 */
#include "Video/WebRTC/GStreamerRuntime.h"

#include "Platform/Scheduling.h"

#include <gst/gst.h>

#include <mutex>

void GstObjectUnref::operator()(void *object) const
{
    if (object)
        gst_object_unref(object);
}

bool GStreamerRuntime::ensureInitialized()
{
    static std::once_flag once;
    static bool initialized = false;
    // Concurrent first callers wait here until the attempt is over, so the flag is read only after
    // it is written. A failure is remembered too and not tried again.
    std::call_once(once, [] {
        GError *error = nullptr;
        initialized = gst_init_check(nullptr, nullptr, &error);
        // Frees the error if one was set; a null one is fine.
        g_clear_error(&error);
    });
    return initialized;
}

void GStreamerRuntime::shutDown()
{
    // gst_deinit joins the task pools and the system clock's thread.
    if (ensureInitialized())
        gst_deinit();
}

void GStreamerRuntime::toMainThread(std::function<void()> action)
{
    Scheduling::post(std::move(action));
}

void GStreamerRuntime::discard(GstMessage *message)
{
    gst_message_unref(message);
}

AppError GStreamerRuntime::errorFrom(const GError *error)
{
    if (!error)
        return failure(0, QStringLiteral("unknown failure"));
    return AppError(QStringLiteral("GStreamer.") + QString::fromUtf8(g_quark_to_string(error->domain)), error->code,
                    QString::fromUtf8(error->message));
}

AppError GStreamerRuntime::failure(int code, const QString &detail)
{
    return AppError(QString::fromLatin1(kOwnDomain), code, detail);
}

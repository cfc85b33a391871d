#pragma once

#include "Platform/AppError.h"

#include <QString>

#include <functional>
#include <memory>

typedef struct _GError GError;
typedef struct _GstMessage GstMessage;

// Releases a reference to a framework object (an element, a device, a pad).
struct GstObjectUnref {
    void operator()(void *object) const;
};
// An owned reference to a framework object.
template <typename T>
using GstRef = std::unique_ptr<T, GstObjectUnref>;

// The media framework's process-wide set-up and the one way its threads reach ours.
//
// GStreamer calls back on its own streaming and signalling threads. Nothing of ours is
// touched there: a callback copies what it needs out of its arguments and hands a closure
// to toMainThread(), which runs it on a later turn of the main thread's event loop.
struct GStreamerRuntime {
    // Initialises the framework once per process; later calls only report the outcome.
    static bool ensureInitialized();
    // Once, at the very end of a process that used the framework and keeps nothing of it:
    // waits for the framework's own threads (its task pools, its clock's) to end. Left
    // running, their last work (a link's clock waits let go) raced the process's exit and
    // crashed it. Nothing of the framework may be used afterwards.
    static void shutDown();

    // Runs `action` on the main thread after the work running there now; callable from any
    // thread. Without an application object (at exit) the action is dropped.
    static void toMainThread(std::function<void()> action);

    // Frees a message a bus's sync handler drops: such a handler owns the message (the bus
    // frees nothing it is told to drop), and a message kept alive keeps the element that
    // posted it, and with it that element's threads.
    static void discard(GstMessage *message);

    // The framework's error as ours: domain "GStreamer.<quark>", the error's code, its text
    // as the detail (it may name a device path, so log it only as a private value).
    static AppError errorFrom(const GError *error);
    // A failure of ours inside the media layer that the framework gave no error for.
    static AppError failure(int code, const QString &detail);

    static constexpr const char *kOwnDomain = "Wendelbrook.WebRTC";
};

#pragma once

#include "Logging/LogMessage.h"

#include <QtGlobal>

// Sends every message Qt and the libraries under it print (qWarning, qCWarning in their
// own categories, ...) through the logger, under the component "qt", so they reach the
// system log redacted and token-masked like our own lines. Qt's text is not ours to
// mark: web addresses in it keep only their scheme and host, and quoted values, file
// paths, query strings and mail addresses are private.
//
// Our own categories (the logger's finished lines on their way to standard error) pass
// straight to the handler that was there before. Messages from other threads are
// handed to the main thread; a fatal one, which cannot wait, goes out at once, redacted.
class QtMessageRouter {
public:
    static constexpr const char *kComponent = "qt";

    // Installs the handler; call it on the main thread before anything else, so even
    // the application object's start-up messages are covered. A second call does nothing.
    static void install();
    // Puts back the handler found by install().
    static void uninstall();

    // Whether this thread is inside the router's handler. Qt prints whatever is logged
    // there as bare text past every handler, so the logger's own lines are handed on
    // with writeBelow() instead.
    static bool isHandling();
    // Hands a finished line of ours to the handler below the router (standard error).
    static void writeBelow(QtMsgType type, const char *category, const QString &text);

    // A message of Qt's category `category` as the logger receives it: the category
    // public, then Qt's text with the parts that may carry user data as private values.
    // Its full rendering is "category: text", unchanged.
    static LogMessage toLogMessage(const QString &category, const QString &text);
};

#pragma once

#include "Platform/PipeFraming.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// What the application and the web-app window's process (WebShellProcess and
// WebShellWindowProcess) say to each other, framed as PipeFraming frames messages: each a
// JSON object, its "kind" naming it. The application writes to the process's standard input;
// the process answers on the standard output it was started with, which only these messages
// use.
namespace WebShellProcessProtocol {

// To the window's process.
inline constexpr const char *kShow = "show";   // "returnTo" (optional): open, or bring the open window forward
inline constexpr const char *kClose = "close"; // close the window; the process then ends
inline constexpr const char *kToken = "token"; // "id", "token" (absent when signed out): a request's answer
// To the application.
inline constexpr const char *kShown = "shown";                // a show was taken: the window is open or opening
inline constexpr const char *kTokenRequest = "token-request"; // "id"
inline constexpr const char *kSignIn = "sign-in";
inline constexpr const char *kSignOut = "sign-out";
inline constexpr const char *kClosed = "closed"; // the window has closed and the process is ending

inline constexpr const char *kProtocolName = "web-window";
// The longest message either side sends: a landing path or a token is far shorter. A longer
// one means the stream is not ours, and ends the reading.
inline constexpr quint32 kMaxMessageBytes = 64 * 1024;
// One side's framing of the stream; `build` is what it says it is and expects of the other.
PipeFraming framing(QByteArray build = PipeFraming::thisBuild());

// A message's body, to be framed.
QByteArray encode(const QString &kind, QJsonObject fields = {});
// A message's body read back; nothing for anything but an object with a kind.
std::optional<QJsonObject> decode(const QByteArray &body);
QString kind(const QJsonObject &message);

} // namespace WebShellProcessProtocol

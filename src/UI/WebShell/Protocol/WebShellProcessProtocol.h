#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

// What the application and the web-app window's process (WebShellProcess and
// WebShellWindowProcess) say to each other: one JSON object a line, its "kind" naming it.
// The application writes to the process's standard input; the process answers on the
// standard output it was started with, which only these lines use.
namespace WebShellProcessProtocol {

// To the window's process.
inline constexpr const char *kShow = "show";   // "returnTo" (optional): open, or bring the open window forward
inline constexpr const char *kClose = "close"; // close the window; the process then ends
inline constexpr const char *kToken = "token"; // "id", "token" (absent when signed out): a request's answer
// To the application.
inline constexpr const char *kShown = "shown"; // a show was taken: the window is open or opening
inline constexpr const char *kTokenRequest = "token-request"; // "id"
inline constexpr const char *kSignIn = "sign-in";
inline constexpr const char *kSignOut = "sign-out";
inline constexpr const char *kClosed = "closed"; // the window has closed and the process is ending

QByteArray encode(const QString &kind, QJsonObject fields = {});
// The message of one line (without its line end); nothing for anything but an object with a kind.
std::optional<QJsonObject> decode(const QByteArray &line);
QString kind(const QJsonObject &message);

} // namespace WebShellProcessProtocol

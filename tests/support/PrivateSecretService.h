#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// Runs a test program against a Secret Service of its own: a private D-Bus session bus
// with gnome-keyring-daemon holding an unlocked, empty keyring in fresh XDG folders. The
// user's own keyring is never touched and nothing prompts.
//
//   int main(int argc, char **argv)
//   {
//       if (const auto exitCode = PrivateSecretService::runInside(argc, argv))
//           return *exitCode;
//       ... run the tests; they QSKIP(PrivateSecretService::skipReason()) unless isInside()
//   }
class PrivateSecretService {
public:
    // Set to "1" in the environment of the program running inside.
    static constexpr const char *kInsideVariable = "WENDELBROOK_PRIVATE_SECRET_SERVICE";
    static constexpr const char *kServiceName = "org.freedesktop.secrets";

    static bool isInside();
    // Programs it needs that are not on the PATH.
    static QStringList missingTools();
    static QString skipReason();

    // Outside: runs this program again, with the same arguments, inside a private bus and
    // keyring and returns its exit status. Nothing when already inside or when tools are
    // missing: the caller then runs its tests in this process.
    static std::optional<int> runInside(int argc, char **argv);

    // Inside: waits until the keyring has claimed its name on the session bus.
    static bool waitUntilReady(std::chrono::milliseconds timeout = std::chrono::seconds(10));
};

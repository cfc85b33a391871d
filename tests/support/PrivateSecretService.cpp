/*
 * Starts the running test program a second time under dbus-run-session, with its own XDG folders
 * and a freshly unlocked keyring, and passes the second run's exit status back. An environment
 * variable set before the fork tells the second run that it is inside, which keeps it from
 * starting a third. Only that inner run has a use for waitUntilReady.
 */
#include "support/PrivateSecretService.h"

#include "support/TestBuild.h"
#include "support/WaitUntil.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QStandardPaths>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Desktop hints that would make QtKeychain pick KWallet over the Secret Service.
constexpr const char *kDesktopVariables[] = {
    "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",          "GNOME_DESKTOP_SESSION_ID", "KDE_FULL_SESSION",
    "KDE_SESSION_VERSION", "DBUS_SESSION_BUS_ADDRESS", "GNOME_KEYRING_CONTROL",
};

std::string selfPath()
{
    // This link names the binary even when argv[0] is relative or was found through the PATH.
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

} // namespace

bool PrivateSecretService::isInside()
{
    return qEnvironmentVariable(kInsideVariable) == QLatin1String("1");
}

QStringList PrivateSecretService::missingTools()
{
    QStringList missing;
    for (const QString &tool : {QStringLiteral("dbus-run-session"), QStringLiteral("gnome-keyring-daemon")}) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            missing.append(tool);
    }
    return missing;
}

QString PrivateSecretService::skipReason()
{
    const QStringList missing = missingTools();
    if (!missing.isEmpty()) {
        return QStringLiteral("No private Secret Service: %1 not found (install the dbus and gnome-keyring packages)")
            .arg(missing.join(QStringLiteral(", ")));
    }
    return QStringLiteral("Not running inside a private Secret Service (start the test program directly)");
}

std::optional<int> PrivateSecretService::runInside(int argc, char **argv)
{
    if (isInside() || !missingTools().isEmpty())
        return std::nullopt;
    const std::string self = selfPath();
    if (self.empty())
        return std::nullopt;

    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char rootTemplate[] = "/tmp/wendelbrook-keyring-XXXXXX";
    if (!mkdtemp(rootTemplate))
        return std::nullopt;
    const std::filesystem::path root(rootTemplate);
    const std::pair<const char *, const char *> folders[] = {{"XDG_DATA_HOME", "data"},
                                                             {"XDG_CONFIG_HOME", "config"},
                                                             {"XDG_CACHE_HOME", "cache"},
                                                             {"XDG_RUNTIME_DIR", "runtime"}};
    // The child inherits these variables, but they also stay set in this process and point into a
    // folder deleted below, so the caller must exit with the result instead of running tests.
    for (const auto &[variable, name] : folders) {
        const std::filesystem::path folder = root / name;
        std::filesystem::create_directory(folder);
        ::chmod(folder.c_str(), 0700);
        ::setenv(variable, folder.c_str(), 1);
    }
    for (const char *variable : kDesktopVariables)
        ::unsetenv(variable);
    ::setenv(kInsideVariable, "1", 1);

    // The keyring daemon unlocks (and so creates) the login keyring with the password
    // from stdin, claims the Secret Service name, and then the test program runs.
    std::vector<std::string> arguments = {
        "dbus-run-session",
        "--",
        "sh",
        "-c",
        "printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec \"$@\"",
        "sh"};
    // sh takes the word after its script as $0, so "$@" begins with this prefix, followed by the
    // program and its arguments.
    for (std::string &word : TestBuild::relaunchPrefix())
        arguments.push_back(std::move(word));
    arguments.push_back(self);
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i]);
    // The pointers refer into the strings of arguments, which must not change from here on.
    std::vector<char *> pointers;
    for (std::string &argument : arguments)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);

    // Stays 1 when fork fails, so the caller reports a failure.
    int exitCode = 1;
    const pid_t child = ::fork();
    // execvp returns only on failure; _exit then ends the child without running the parent's exit
    // handlers, using the shell's status for a command not found.
    if (child == 0) {
        ::execvp(pointers[0], pointers.data());
        ::_exit(127);
    }
    if (child > 0) {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
        // As in a shell, death by signal 9 gives 137, while a plain exit with 3 stays 3.
        exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return exitCode;
}

bool PrivateSecretService::waitUntilReady(std::chrono::milliseconds timeout)
{
    // There is no interface without a bus connection, so this fails at once instead of waiting.
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    if (!bus)
        return false;
    return waitUntil([bus] { return bus->isServiceRegistered(QString::fromLatin1(kServiceName)).value(); }, timeout);
}

// Runs one keychain operation on the application's token item and prints how it ended, so
// tests can watch the storage where no Secret Service (or a silent one) is on the bus.
//
// Usage: prog_keychainProbe store|retrieve|remove [TOKEN] [--timeout-ms N] [--stall-secret-service]
// Prints one line: "stored", "removed", "token <text>", "none" or "error <kind> <status>".
// --stall-secret-service first claims the Secret Service's name on the session bus and
// never answers any call made to it.

#include "Networking/Account/KeychainError.h"
#include "Networking/Account/SystemKeychainStorage.h"
#include "support/AwaitBlocking.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QTextStream>

#include <chrono>
#include <cstdio>

namespace {

class SilentService : public QDBusVirtualObject {
public:
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &, const QDBusConnection &) override { return true; }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    std::chrono::milliseconds timeout = SystemKeychainStorage::kDefaultTimeout;
    bool stall = false;
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--timeout-ms")); at >= 0 && at + 1 < arguments.size()) {
        timeout = std::chrono::milliseconds(arguments.at(at + 1).toLongLong());
        arguments.remove(at, 2);
    }
    if (arguments.removeAll(QStringLiteral("--stall-secret-service")) > 0)
        stall = true;
    if (arguments.isEmpty()) {
        std::fprintf(
            stderr,
            "usage: prog_keychainProbe store|retrieve|remove [TOKEN] [--timeout-ms N] [--stall-secret-service]\n");
        return 2;
    }

    SilentService silent;
    if (stall) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.registerService(QStringLiteral("org.freedesktop.secrets"))
            || !bus.registerVirtualObject(QStringLiteral("/org/freedesktop/secrets"), &silent,
                                          QDBusConnection::SubPath)) {
            std::fprintf(stderr, "could not claim the Secret Service name\n");
            return 2;
        }
    }

    SystemKeychainStorage storage(QStringLiteral("com.thistlebank.wendelbrook"), QStringLiteral("oauth-token"),
                                  timeout);
    QTextStream out(stdout);
    const QString operation = arguments.at(0);
    try {
        if (operation == QLatin1String("store")) {
            awaitBlocking(storage.store(arguments.value(1)));
            out << "stored\n";
        } else if (operation == QLatin1String("retrieve")) {
            const std::optional<QString> token = awaitBlocking(storage.retrieve());
            out << (token ? QStringLiteral("token ") + *token : QStringLiteral("none")) << '\n';
        } else if (operation == QLatin1String("remove")) {
            awaitBlocking(storage.remove());
            out << "removed\n";
        } else {
            std::fprintf(stderr, "unknown operation\n");
            return 2;
        }
    } catch (const KeychainError &error) {
        out << "error " << KeychainError::kindName(error.kind()) << ' ' << error.code() << '\n';
    } catch (const std::exception &error) {
        out << "stuck " << error.what() << '\n';
    }
    // What the operation left queued runs before the probe ends, as it would in the
    // application, which goes on after a step.
    QCoreApplication::processEvents();
    out.flush();
    return 0;
}

// Stores a large value in a settings file and syncs once, under a file-size limit.
// Usage: prog_userDefaultsLimitedWriter FILE LIMIT SIZE
// LIMIT is the largest file the process may write (RLIMIT_FSIZE; 0 for none), SIZE the
// bytes of the value stored under "large". SIGXFSZ is ignored, so a write over the limit
// fails with EFBIG instead of ending the process. Prints "synced" or "failed", then
// "errors N" with the number of error lines the settings logged.
#include "Settings/UserDefaults.h"
#include "support/LogCapture.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <sys/resource.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return 2;
    bool limitOk = false;
    bool sizeOk = false;
    const qint64 limit = args.at(2).toLongLong(&limitOk);
    const qint64 size = args.at(3).toLongLong(&sizeOk);
    if (!limitOk || !sizeOk)
        return 2;

    std::signal(SIGXFSZ, SIG_IGN);
    if (limit > 0) {
        const rlimit bound{rlim_t(limit), rlim_t(limit)};
        if (::setrlimit(RLIMIT_FSIZE, &bound) != 0)
            return 3;
    }

    LogCapture log;
    UserDefaults defaults(args.at(1));
    defaults.set(QStringLiteral("large"), QByteArray(size, 'x'));
    const bool synced = defaults.sync();
    std::printf("%s\nerrors %d\n", synced ? "synced" : "failed",
                int(log.texts(QStringLiteral("preferences"), Logger::LogLevel::Error).size()));
    std::fflush(stdout);
    // Leaves without the store's last sync: what is on disk now is what the parent checks.
    std::_Exit(0);
}

// Writes to a settings file, syncs, says so, then waits to be killed.
// Usage: prog_userDefaultsWriter FILE KEY INTEGER
// Stores INTEGER under KEY and the bytes "blob:" + INTEGER under KEY + ".data".
#include "Settings/UserDefaults.h"

#include <QCoreApplication>

#include <cstdio>
#include <thread>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return 2;
    bool ok = false;
    const qint64 number = args.at(3).toLongLong(&ok);
    if (!ok)
        return 2;

    UserDefaults defaults(args.at(1));
    defaults.set(args.at(2), number);
    defaults.set(args.at(2) + QStringLiteral(".data"), QByteArray("blob:") + args.at(3).toUtf8());
    if (!defaults.sync())
        return 1;
    std::fputs("synced\n", stdout);
    std::fflush(stdout);
    // No event loop and no destructor: whatever is on disk now is all the parent gets.
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

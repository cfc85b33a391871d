// A later start of the application in miniature: hands its links to the running copy.
// Usage: prog_forwardLinks SOCKET_PATH [LINK...]; exits 0 when the running copy took them.
#include "Platform/SingleInstance.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return 2;
    SingleInstance instance(args.takeFirst());
    return instance.forwardToRunning(args, std::chrono::milliseconds(5000)) ? 0 : 1;
}

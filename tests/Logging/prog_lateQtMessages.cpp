// Qt messages while a program ends, for tst_QtMessageRouter. The router is installed
// first, as in the application; then a message comes in main, one while the application
// object is destroyed and one from a static object's destructor after main has returned,
// when the objects the first message made are already gone. With QT_LOGGING_RULES
// turning Qt's debug categories on, Qt's own teardown adds its messages. Each message
// holds a quoted value and a web address with a query, which must leave redacted.
// Exits 0 unless something broke.
#include "Logging/QtMessageRouter.h"

#include <QCoreApplication>

namespace {

void emitLateMessage(const char *when)
{
    qWarning("late message %s: \"private-value-of-ann\" at https://wendelbrook.example/a?token=t0k-of-ann", when);
}

// Made before main, so destroyed after every static object made while main ran.
struct MessageAtExit {
    MessageAtExit() = default;
    MessageAtExit(const MessageAtExit &) = delete;
    MessageAtExit &operator=(const MessageAtExit &) = delete;
    ~MessageAtExit() { emitLateMessage("after main"); }
};
const MessageAtExit g_messageAtExit;

} // namespace

int main(int argc, char *argv[])
{
    QtMessageRouter::install();
    QCoreApplication app(argc, argv);
    qAddPostRoutine([] { emitLateMessage("while the application object goes"); });
    emitLateMessage("in main");
    return 0;
}

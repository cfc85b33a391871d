#include "Platform/Spawn.h"

#include "Logging/Logger.h"
#include "Platform/CancelledError.h"

void Spawn::report(const QString &name, std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError &) {
        Logger::shared().debug(QStringLiteral("app"), {"Task ", pub(name), " cancelled"});
    } catch (...) {
        Logger::shared().error(QStringLiteral("app"),
                               {"Task ", pub(name), " failed: ", pub(Logger::summary(std::current_exception()))});
    }
}

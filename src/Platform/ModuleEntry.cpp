/*
 * Loads a module and hands out one of its functions, but only after the module's build id matched
 * the executable's. Each way to fail logs one error and gives null.
 */
#include "Platform/ModuleEntry.h"

#include "Logging/Logger.h"

#include <QLibrary>

#include <cstring>

QFunctionPointer ModuleEntry::resolve(const QString &path, const char *symbol, const QString &component,
                                      const QString &name)
{
    if (path.isEmpty()) {
        Logger::shared().error(component, QStringLiteral("The %1 is not installed").arg(name));
        return nullptr;
    }
    // The QLibrary object does not unload the module when it goes out of scope, so the returned
    // pointer stays usable.
    QLibrary library(path);
    if (!library.load()) {
        Logger::shared().error(component,
                               {QStringLiteral("The %1 did not load: ").arg(name), priv(library.errorString())});
        return nullptr;
    }
    using BuildId = const char *(*)();
    const auto buildId = reinterpret_cast<BuildId>(library.resolve(kBuildIdSymbol));
    const char *theirs = buildId ? buildId() : nullptr;
    // Compared by content, as each side has its own copy of the string. A module without the id
    // function is refused too, with "none" logged as its build.
    if (!theirs || std::strcmp(theirs, kBuildId) != 0) {
        Logger::shared().error(component, {QStringLiteral("The %1 is from another build (").arg(name),
                                           pub(theirs ? QString::fromUtf8(theirs) : QStringLiteral("none")),
                                           QStringLiteral(", this is "), pub(QString::fromUtf8(kBuildId)),
                                           QStringLiteral(") and was not loaded")});
        return nullptr;
    }
    const QFunctionPointer entry = library.resolve(symbol);
    if (!entry)
        Logger::shared().error(component,
                               {QStringLiteral("The %1 did not load: ").arg(name), priv(library.errorString())});
    return entry;
}

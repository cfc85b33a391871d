#include "Platform/ModuleEntry.h"

#include "Logging/Logger.h"

#include <QLibrary>

QFunctionPointer ModuleEntry::resolve(const QString &path, const char *symbol, const QString &component,
                                      const QString &name)
{
    if (path.isEmpty()) {
        Logger::shared().error(component, QStringLiteral("The %1 is not installed").arg(name));
        return nullptr;
    }
    QLibrary library(path);
    const QFunctionPointer entry = library.resolve(symbol);
    if (!entry)
        Logger::shared().error(component,
                               {QStringLiteral("The %1 did not load: ").arg(name), priv(library.errorString())});
    return entry;
}

/*
 * Decides from the build's key entry whether the updater may run.
 */
#include "Updates/UpdaterStartPolicy.h"

#include "Updates/UpdateSignature.h"

bool UpdaterStartPolicy::shouldStart(const QVariant &publicKey)
{
    // A missing entry is an invalid variant and stops here, as does a number, which toString would
    // convert.
    if (publicKey.typeId() != QMetaType::QString)
        return false;
    const QString text = publicKey.toString().trimmed();
    if (text.isEmpty() || text == QLatin1String(kPlaceholder))
        return false;
    return UpdateSignature::publicKey(text).has_value();
}

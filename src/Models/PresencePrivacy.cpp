/*
 * Reads a privacy record leniently: only the offline flag is required, and a missing or non-array
 * hidden list leaves the set empty.
 */
#include "Models/PresencePrivacy.h"

#include "Networking/Channel/AnyCodable.h"

namespace {
const QString kAppearOffline = QStringLiteral("appear_offline");
const QString kHiddenFrom = QStringLiteral("hidden_from");
} // namespace

std::optional<PresencePrivacy> PresencePrivacy::fromPayload(const AnyCodable &payload)
{
    const std::optional<bool> appearOffline = payload[kAppearOffline].toBool();
    if (!payload.isObject() || !appearOffline)
        return std::nullopt;

    PresencePrivacy privacy;
    privacy.appearOffline = *appearOffline;
    if (const AnyCodable::Array *hiddenFrom = payload[kHiddenFrom].asArray()) {
        for (const AnyCodable &element : *hiddenFrom) {
            // Ids come as numbers or text and are stored as text, so 42 and "42" make one entry;
            // an element of neither kind is skipped.
            if (const std::optional<qint64> number = element.toInt64())
                privacy.hiddenFrom.insert(QString::number(*number));
            else if (const std::optional<QString> text = element.toString())
                privacy.hiddenFrom.insert(*text);
        }
    }
    return privacy;
}

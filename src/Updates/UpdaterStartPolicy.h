#pragma once

#include <QString>
#include <QVariant>

// Whether the build's signing-key entry lets the updater start.
class UpdaterStartPolicy {
public:
    // The marker that stands in the build's key entry unfilled.
    static constexpr const char *kPlaceholder = "{{WENDELBROOK_UPDATE_PUBLIC_KEY}}";

    // True only for text that, trimmed, is neither blank nor the marker, and is a usable
    // key (base64 of 32 bytes): a key that can verify nothing would only fail every check.
    static bool shouldStart(const QVariant &publicKey);
};

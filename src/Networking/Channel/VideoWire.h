#pragma once

#include "Networking/Channel/AnyCodable.h"

#include <QString>

#include <optional>

// The two ways the video messages read a JSON value. Member ids arrive as JSON integers or
// texts and are held as text everywhere in the application.
struct VideoWire {
    // An integer gives its decimal text, a non-empty text itself; anything else (null,
    // empty text, a double, even a whole one, a boolean, an array, an object) no id. A
    // number beyond the 64-bit range arrives as a double and so gives no id: rounded, it
    // could name somebody else.
    static std::optional<QString> id(const AnyCodable &value);
    // Only the JSON boolean true: the number 1 and the text "true" are false.
    static bool isTrue(const AnyCodable &value);
};

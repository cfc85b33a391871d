#pragma once

#include "Networking/Wire/AnyCodable.h"

#include <QString>

#include <optional>

// The two ways the video messages read a JSON value. Member ids arrive as JSON integers or
// texts and are held as text everywhere in the application.
struct VideoWire {
    // An integer gives its decimal text, a non-empty text of at most kMaxIdLength
    // itself; anything else (null, empty or longer text, a double, even a whole one, a
    // boolean, an array, an object) no id. A number beyond the 64-bit range arrives as a
    // double and so gives no id: rounded, it could name somebody else.
    static std::optional<QString> id(const AnyCodable &value);
    // The service's ids are short (a 64-bit integer has at most 20 characters); an id is
    // kept for as long as its sender is announced and goes back out in replies.
    static constexpr qsizetype kMaxIdLength = 64;
    // Only the JSON boolean true: the number 1 and the text "true" are false.
    static bool isTrue(const AnyCodable &value);
};

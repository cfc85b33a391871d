#pragma once

#include "Networking/Wire/AnyCodable.h"

// Where the user's video moved to when the service says another of their clients took it
// over.
enum class VideoElsewhere { Browser, Mac, Unknown };

// Always a value: "client" "web" is the browser, "mac" the desktop client, anything else
// (another text, no text, missing) unknown.
VideoElsewhere videoElsewhereFromPayload(const AnyCodable &payload);

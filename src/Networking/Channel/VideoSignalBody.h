#pragma once

#include "Networking/Wire/AnyCodable.h"
#include "Video/VideoCandidate.h"
#include "Video/VideoDescription.h"
#include "Networking/Channel/VideoSignalKind.h"

#include <variant>

// What one outgoing signal carries; its kind is the alternative's name.
struct VideoSignalBody {
    struct Answer {
        VideoDescription description;
    };
    struct Ice {
        VideoCandidate candidate;
    };
    struct Offer {
        VideoDescription description;
    };
    struct Bye { };

    std::variant<Answer, Ice, Offer, Bye> value;

    VideoSignalKind kind() const;
    // The signal's "data": the description for an offer or answer, the candidate for ice,
    // an empty object for bye.
    AnyCodable::Object data() const;
};

/*
 * Derives an outgoing signal's kind and data from whichever alternative the variant holds, so the
 * two cannot disagree.
 */
#include "Networking/Channel/VideoSignalBody.h"

#include <type_traits>

VideoSignalKind VideoSignalBody::kind() const
{
    return std::visit(
        [](const auto &body) {
            using Body = std::decay_t<decltype(body)>;
            // Chosen at compile time for each alternative. Bye is the final else, so a new
            // alternative without its own branch would compile and go out as a bye.
            if constexpr (std::is_same_v<Body, Answer>)
                return VideoSignalKind::Answer;
            else if constexpr (std::is_same_v<Body, Ice>)
                return VideoSignalKind::Ice;
            else if constexpr (std::is_same_v<Body, Offer>)
                return VideoSignalKind::Offer;
            else
                return VideoSignalKind::Bye;
        },
        value);
}

AnyCodable::Object VideoSignalBody::data() const
{
    if (const auto *answer = std::get_if<Answer>(&value))
        return answer->description.payload();
    if (const auto *offer = std::get_if<Offer>(&value))
        return offer->description.payload();
    if (const auto *ice = std::get_if<Ice>(&value))
        return ice->candidate.payload();
    // Bye ends here, as would an alternative not tested above.
    return {};
}

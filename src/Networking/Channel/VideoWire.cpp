#include "Networking/Channel/VideoWire.h"

std::optional<QString> VideoWire::id(const AnyCodable &value)
{
    // The number 42 and the text "42" both give the id "42".
    if (const auto number = value.toInt64())
        return QString::number(*number);
    if (auto text = value.toString(); text && !text->isEmpty() && text->size() <= kMaxIdLength)
        return text;
    return std::nullopt;
}

bool VideoWire::isTrue(const AnyCodable &value)
{
    // An empty optional compares unequal to true, so a non-boolean gives false.
    return value.toBool() == true;
}

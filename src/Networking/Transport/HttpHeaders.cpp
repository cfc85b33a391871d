/*
 * Finds fields by scanning the list in order, comparing names without regard to case, and checks
 * text against the HTTP token alphabet.
 */
#include "Networking/Transport/HttpHeaders.h"

#include <algorithm>

std::optional<QByteArray> HttpHeaders::value(QByteArrayView name) const
{
    for (const auto &[key, value] : fields) {
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

int HttpHeaders::count(QByteArrayView name) const
{
    return int(std::count_if(fields.begin(), fields.end(), [&](const auto &field) {
        return QByteArrayView(field.first).compare(name, Qt::CaseInsensitive) == 0;
    }));
}

bool HttpHeaders::isToken(QByteArrayView text)
{
    const auto isTokenChar = [](char c) {
        // Spelled-out ranges accept ASCII letters and digits only, whatever the locale.
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            return true;
        return QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
    };
    // all_of holds for an empty range, so empty text needs its own refusal.
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), isTokenChar);
}

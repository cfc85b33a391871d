/*
 * Finds and replaces headers in the ordered list by a linear scan that ignores case in names.
 */
#include "Networking/Transport/UpgradeRequest.h"

std::optional<QByteArray> UpgradeRequest::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers) {
        if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

void UpgradeRequest::setHeader(const QByteArray &name, const QByteArray &value)
{
    qsizetype at = -1;
    // Going backwards, removing the later match leaves the earlier index valid, so the first
    // occurrence keeps its place in the order.
    for (qsizetype i = headers.size() - 1; i >= 0; --i) {
        if (QByteArrayView(headers[i].first).compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (at >= 0)
            headers.removeAt(at);
        at = i;
    }
    if (at >= 0)
        headers[at] = {name, value};
    else
        headers.append({name, value});
}

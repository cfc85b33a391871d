/*
 * Turns the fetched envelope into the one item worth offering. The steps must run in order:
 * verifiedPayload() checks the signature, parseItems() reads the bytes it returned, and bestItem()
 * picks by channel and version. Envelope and payload faults throw, whereas a bad item is dropped,
 * so one faulty entry does not hide the others.
 */
#include "Updates/UpdateFeed.h"

#include "Updates/UpdateError.h"
#include "Updates/UpdateSignature.h"
#include "Updates/UpdateVersion.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Valid JSON that is not an object, such as an array, is refused too. The what text becomes the
// error's detail and tells envelope from payload.
QJsonObject parseObject(const QByteArray &bytes, const char *what)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw UpdateError(UpdateError::Code::MalformedFeed, QString::fromLatin1(what));
    return document.object();
}

// Plain http passes here because UpdateFetch decides at download time whether it is allowed.
// Requiring a host rules out addresses such as local file paths.
bool isDownloadAddress(const QUrl &url)
{
    const QString scheme = url.scheme();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

// Returns nothing at the first field that is missing, mistyped or out of range.
std::optional<UpdateItem> readItem(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    const QJsonValue version = object.value(QLatin1String("version"));
    const QJsonValue channel = object.value(QLatin1String("channel"));
    const QJsonValue notes = object.value(QLatin1String("notes"));
    const QJsonValue url = object.value(QLatin1String("url"));
    const QJsonValue page = object.value(QLatin1String("page"));
    const QJsonValue size = object.value(QLatin1String("size"));
    const QJsonValue signature = object.value(QLatin1String("signature"));

    if (!version.isString() || !UpdateVersion::parse(version.toString()))
        return std::nullopt;
    // A missing or null channel becomes an empty string below, which bestItem() treats as the
    // default channel. Notes may be missing but not null.
    if (!channel.isUndefined() && !channel.isNull() && !channel.isString())
        return std::nullopt;
    if (!notes.isUndefined() && !notes.isString())
        return std::nullopt;
    if (!url.isString() || !size.isDouble() || !signature.isString())
        return std::nullopt;
    if (!page.isUndefined() && !page.isString())
        return std::nullopt;

    UpdateItem item;
    item.version = version.toString();
    item.channel = channel.toString();
    item.notes = notes.toString();
    // Counted in UTF-16 units, so the limit is 65536 of them, not bytes.
    if (item.notes.size() > UpdateFeed::kMaxNotesLength)
        return std::nullopt;
    item.downloadURL = QUrl(url.toString(), QUrl::StrictMode);
    if (!isDownloadAddress(item.downloadURL))
        return std::nullopt;
    // Without a page the URL stays empty, and installUpdate() falls back to the download address.
    if (page.isString()) {
        item.pageURL = QUrl(page.toString(), QUrl::StrictMode);
        if (!isDownloadAddress(item.pageURL))
            return std::nullopt;
    }
    const double bytes = size.toDouble();
    // JSON numbers arrive as doubles. The range test comes first so that the cast to qint64 is
    // defined; the cast then exposes fractions. 1024.5 becomes 1024 and is refused, as is 0, while
    // 1073741824 is the largest size accepted.
    if (!(bytes >= 1 && bytes <= double(UpdateFeed::kMaxDownloadSize)) || bytes != double(qint64(bytes)))
        return std::nullopt;
    item.size = qint64(bytes);
    const std::optional<QByteArray> decoded = UpdateSignature::decodeSignature(signature.toString());
    if (!decoded)
        return std::nullopt;
    item.signature = *decoded;
    return item;
}

} // namespace

// The signature covers the decoded bytes, not their base64 text, and those same bytes are returned
// for parsing. A signature that cannot be decoded is reported as BadFeedSignature, like one that
// does not match.
QByteArray UpdateFeed::verifiedPayload(const QByteArray &envelope, const QByteArray &publicKey)
{
    const QJsonObject object = parseObject(envelope, "envelope");
    const QJsonValue payloadText = object.value(QLatin1String("payload"));
    const QJsonValue signatureText = object.value(QLatin1String("signature"));
    if (!payloadText.isString() || !signatureText.isString())
        throw UpdateError(UpdateError::Code::MalformedFeed, QStringLiteral("envelope fields"));
    // Stops at an invalid character, where the default mode would skip it and decode the rest.
    const QByteArray::FromBase64Result payload =
        QByteArray::fromBase64Encoding(payloadText.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!payload)
        throw UpdateError(UpdateError::Code::MalformedFeed, QStringLiteral("payload encoding"));
    const std::optional<QByteArray> signature = UpdateSignature::decodeSignature(signatureText.toString());
    if (!signature || !UpdateSignature::verifyDetached(payload.decoded, *signature, publicKey))
        throw UpdateError(UpdateError::Code::BadFeedSignature);
    return payload.decoded;
}

std::vector<UpdateItem> UpdateFeed::parseItems(const QByteArray &payload)
{
    const QJsonValue items = parseObject(payload, "payload").value(QLatin1String("items"));
    if (!items.isArray())
        throw UpdateError(UpdateError::Code::MalformedFeed, QStringLiteral("items"));
    std::vector<UpdateItem> result;
    const QJsonArray array = items.toArray();
    // The cap counts entries read, not entries kept: malformed ones use up places, and the 257th
    // is never looked at.
    for (qsizetype i = 0; i < array.size() && i < kMaxItems; ++i) {
        if (std::optional<UpdateItem> item = readItem(array.at(i)))
            result.push_back(std::move(*item));
    }
    return result;
}

// If the current version cannot be parsed there is no lower bound, and any item on a permitted
// channel qualifies. From 1.2, with 1.3 on the default channel and 1.4 on a channel not allowed,
// the result is 1.3.
std::optional<UpdateItem> UpdateFeed::bestItem(const std::vector<UpdateItem> &items, const QString &currentVersion,
                                               const QSet<QString> &allowedChannels)
{
    const std::optional<UpdateVersion> current = UpdateVersion::parse(currentVersion);
    std::optional<UpdateItem> best;
    std::optional<UpdateVersion> bestVersion;
    for (const UpdateItem &item : items) {
        if (!item.channel.isEmpty() && !allowedChannels.contains(item.channel))
            continue;
        const std::optional<UpdateVersion> version = UpdateVersion::parse(item.version);
        if (!version || (current && *version <= *current))
            continue;
        // Strictly greater, so of two equal versions the earlier in the feed wins.
        if (!bestVersion || *version > *bestVersion) {
            best = item;
            bestVersion = version;
        }
    }
    return best;
}

/*
 * Turns the values the two programs exchange into CBOR and back. Writers and readers come in pairs
 * that must agree on their keys, and a reader meets input it can't use with nothing, an empty
 * value or an error of this protocol. encode() and decode() handle whole messages, while pictures
 * also have a direct path, encodedFrame() and frameOf(), whose layout must stay in step with
 * frame() and readFrame(). The functions share no state, so they need no order of calls.
 */
#include "Video/Process/Host/VideoProcessProtocol.h"

#include "Platform/AppError.h"
#include "Video/VideoCameraError.h"

#include <QCborArray>
#include <QCborStreamReader>
#include <QCborStreamWriter>
#include <QCborValue>

#include <cstring>

namespace VideoProcessProtocol {

namespace {

// An empty detail is left out, and readAppError() reads the missing field back as an empty string.
QCborMap appError(const AppError &error)
{
    QCborMap map;
    map[key("domain")] = error.domain();
    map[key("code")] = error.code();
    if (!error.detail().isEmpty())
        map[key("detail")] = error.detail();
    return map;
}

std::optional<AppError> readAppError(const QCborValue &value)
{
    // An undefined value is no map either, so readError() can pass an "underlying" that isn't
    // there and get nothing back.
    if (!value.isMap())
        return std::nullopt;
    const QCborMap map = value.toMap();
    if (!map.value(key("domain")).isString() || !map.value(key("code")).isInteger())
        return std::nullopt;
    return AppError(map.value(key("domain")).toString(), int(map.value(key("code")).toInteger()),
                    map.value(key("detail")).toString());
}

// The text string the reader is at, whole; nothing for another item.
std::optional<QString> readText(QCborStreamReader &reader)
{
    if (!reader.isString())
        return std::nullopt;
    QString text;
    // CBOR may split a string into chunks, so they are joined until the read that reports the end.
    // That read also moves the reader to the next item, which is why frameOf() doesn't call next()
    // after a text.
    auto chunk = reader.readString();
    while (chunk.status == QCborStreamReader::Ok) {
        text += chunk.data;
        chunk = reader.readString();
    }
    if (chunk.status == QCborStreamReader::Error)
        return std::nullopt;
    return text;
}

// A picture over the pixels of `body` from `at`, which keeps the body alive.
QImage pictureIn(const QByteArray &body, qsizetype at, qint64 width, qint64 height)
{
    // The copy shares the bytes with `body`. It sits on the heap because the image's cleanup
    // function deletes it once the last image sharing these pixels is gone. Sizes are not checked
    // here: callers run agrees() first, or the image could reach past the end of the bytes.
    auto *kept = new QByteArray(body);
    return QImage(
        reinterpret_cast<const uchar *>(kept->constData() + at), int(width), int(height), qsizetype(width) * 4,
        QImage::Format_RGB32, [](void *held) { delete static_cast<QByteArray *>(held); }, kept);
}

bool agrees(qint64 width, qint64 height, qint64 bytes)
{
    // The sides are bounded before they are multiplied, so the product can't overflow: 2048 by
    // 2048 gives 16777216 bytes at most. A 640 by 480 picture must bring exactly 1228800 bytes.
    return width > 0 && height > 0 && width <= kMaxFrameSide && height <= kMaxFrameSide && bytes == width * height * 4;
}

} // namespace

AppError failure(int code, QString detail)
{
    return AppError(QString::fromLatin1(kDomain), code, std::move(detail));
}

PipeFraming framing(QByteArray build)
{
    return PipeFraming(kProtocolName, kMaxMessageSize, std::move(build));
}

QByteArray encode(const char *kind, QCborMap fields)
{
    // Set after the caller's fields, so the kind replaces a "k" that might be among them.
    fields[key("k")] = QString::fromLatin1(kind);
    return fields.toCborValue().toCbor();
}

std::optional<QCborMap> decode(const QByteArray &body)
{
    QCborParserError parseError;
    const QCborValue value = QCborValue::fromCbor(body, &parseError);
    // With "k" known to be text, kind() can read it from a decoded message without a check of its
    // own.
    if (parseError.error != QCborError::NoError || !value.isMap() || !value.toMap().value(key("k")).isString())
        return std::nullopt;
    return value.toMap();
}

QString kind(const QCborMap &message)
{
    return message.value(key("k")).toString();
}

qint64 integer(const QCborMap &message, const char *name)
{
    // A missing field reads as -1, which is no valid side, so watchedSize() and readFrame() turn
    // it down with their ordinary range checks.
    return message.value(key(name)).toInteger(-1);
}

QCborMap candidate(const VideoCandidate &candidate)
{
    QCborMap map;
    map[key("candidate")] = candidate.candidate;
    // Optional fields are written only when set, so that the reader can tell an absent index from
    // index 0.
    if (candidate.sdpMid)
        map[key("mid")] = *candidate.sdpMid;
    if (candidate.sdpMLineIndex)
        map[key("index")] = *candidate.sdpMLineIndex;
    return map;
}

std::optional<VideoCandidate> readCandidate(const QCborValue &value)
{
    // A value that is no map becomes an empty one, and then fails the check for empty text below.
    const QCborMap map = value.toMap();
    const QString text = map.value(key("candidate")).toString();
    if (text.isEmpty() || text.size() > VideoCandidate::kMaxCandidateLength)
        return std::nullopt;
    VideoCandidate candidate{text, std::nullopt, std::nullopt};
    // A mid or an index of the wrong type counts as absent; the candidate itself is kept.
    if (map.value(key("mid")).isString())
        candidate.sdpMid = map.value(key("mid")).toString();
    if (map.value(key("index")).isInteger())
        candidate.sdpMLineIndex = map.value(key("index")).toInteger();
    return candidate;
}

QCborMap description(const VideoDescription &description)
{
    QCborMap map;
    map[key("type")] = VideoDescription::kindText(description.type);
    map[key("sdp")] = description.sdp;
    return map;
}

std::optional<VideoDescription> readDescription(const QCborValue &value)
{
    const QCborMap map = value.toMap();
    const std::optional<VideoDescription::Kind> type =
        VideoDescription::kindFromText(map.value(key("type")).toString());
    const QString sdp = map.value(key("sdp")).toString();
    // Both halves are needed: a type that kindFromText() knows and an SDP that isUsableSdp()
    // accepts.
    if (!type || !VideoDescription::isUsableSdp(sdp))
        return std::nullopt;
    return VideoDescription{*type, sdp};
}

QCborArray iceServers(const std::vector<VideoIceServer> &servers)
{
    QCborArray array;
    for (const VideoIceServer &server : servers) {
        QCborMap map;
        map[key("urls")] = QCborArray::fromStringList(server.urls);
        if (server.username)
            map[key("username")] = *server.username;
        if (server.credential)
            map[key("credential")] = *server.credential;
        array.append(map);
    }
    return array;
}

std::vector<VideoIceServer> readIceServers(const QCborValue &value)
{
    std::vector<VideoIceServer> servers;
    for (const QCborValue &element : value.toArray()) {
        const QCborMap map = element.toMap();
        VideoIceServer server;
        // URLs that are not text are dropped one by one, and a server left with none is skipped.
        // Of two servers, the first with the number 5 as its sole URL, the second alone is
        // returned.
        for (const QCborValue &url : map.value(key("urls")).toArray()) {
            if (url.isString())
                server.urls.append(url.toString());
        }
        if (server.urls.isEmpty())
            continue;
        if (map.value(key("username")).isString())
            server.username = map.value(key("username")).toString();
        if (map.value(key("credential")).isString())
            server.credential = map.value(key("credential")).toString();
        servers.push_back(std::move(server));
    }
    return servers;
}

QCborMap watch(qint64 track, bool on, QSize size)
{
    QCborMap map{{key("track"), track}, {key("on"), on}};
    // A size goes along only when frames are wanted and both sides are positive; otherwise
    // watchedSize() finds no fields and gives an empty size.
    if (on && !size.isEmpty()) {
        map[key("width")] = size.width();
        map[key("height")] = size.height();
    }
    return map;
}

QSize watchedSize(const QCborMap &message)
{
    const qint64 width = integer(message, "width");
    const qint64 height = integer(message, "height");
    // Checked as 64-bit numbers before the cast to int, so a huge value can't wrap into a
    // plausible one. A width of 2049 gives an empty size, not one cut to 2048.
    if (width <= 0 || height <= 0 || width > kMaxFrameSide || height > kMaxFrameSide)
        return {};
    return QSize(int(width), int(height));
}

QCborMap frame(qint64 track, const QImage &image)
{
    const QImage rgb = image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
    QByteArray pixels(qsizetype(rgb.width()) * rgb.height() * 4, Qt::Uninitialized);
    // Copied row by row: a scan line may be longer than its pixels, and the reader expects rows
    // with no gaps.
    for (int row = 0; row < rgb.height(); ++row)
        std::memcpy(pixels.data() + qsizetype(row) * rgb.width() * 4, rgb.constScanLine(row), size_t(rgb.width()) * 4);
    QCborMap map;
    map[key("track")] = track;
    map[key("width")] = rgb.width();
    map[key("height")] = rgb.height();
    map[key("pixels")] = pixels;
    return map;
}

QByteArray encodedFrame(qint64 track, const QImage &image)
{
    const QImage rgb = image.format() == QImage::Format_RGB32 ? image : image.convertToFormat(QImage::Format_RGB32);
    const qsizetype rowBytes = qsizetype(rgb.width()) * 4;
    QByteArray body;
    // The extra 64 bytes hold the names, numbers and headers around the pixels, so the buffer
    // needn't grow while a picture is written.
    body.reserve(rowBytes * rgb.height() + 64);
    QCborStreamWriter writer(&body);
    // The count is written up front and must match the pairs that follow; a new field has to raise
    // it.
    writer.startMap(5);
    writer.append(key("track"));
    writer.append(track);
    writer.append(key("width"));
    writer.append(rgb.width());
    writer.append(key("height"));
    writer.append(rgb.height());
    writer.append(key("pixels"));
    // Rows without padding form one block and are written straight from the image. With padding,
    // say 2600 bytes a line where 640 pixels need 2560, they are packed together first.
    if (rgb.bytesPerLine() == rowBytes) {
        writer.appendByteString(reinterpret_cast<const char *>(rgb.constBits()), rowBytes * rgb.height());
    } else {
        QByteArray pixels(rowBytes * rgb.height(), Qt::Uninitialized);
        for (int row = 0; row < rgb.height(); ++row)
            std::memcpy(pixels.data() + qsizetype(row) * rowBytes, rgb.constScanLine(row), size_t(rowBytes));
        writer.append(pixels);
    }
    // Last, because encode() adds the kind after the fields and the two bodies are meant to be
    // alike.
    writer.append(key("k"));
    writer.append(QLatin1String(kFrame));
    writer.endMap();
    return body;
}

std::optional<QImage> readFrame(const QCborMap &message)
{
    const qint64 width = integer(message, "width");
    const qint64 height = integer(message, "height");
    const QByteArray pixels = message.value(key("pixels")).toByteArray();
    if (!agrees(width, height, pixels.size()))
        return std::nullopt;
    // The image keeps the message's pixels instead of a copy of them: views only read a frame.
    return pictureIn(pixels, 0, width, height);
}

std::optional<Frame> frameOf(const QByteArray &body)
{
    // Read in place: a frame is most of what the program sends, and decoding it into a
    // QCborMap would copy its pixels twice.
    QCborStreamReader reader(body);
    if (!reader.isMap() || !reader.enterContainer())
        return std::nullopt;
    // -1 marks what has not been read: a missing side then fails agrees(), and missing pixels fail
    // the test of pixelsAt.
    qint64 track = -1;
    qint64 width = -1;
    qint64 height = -1;
    qint64 pixelsAt = -1;
    qint64 pixelsLength = -1;
    bool isFrame = false;
    while (reader.lastError() == QCborError::NoError && reader.hasNext()) {
        const std::optional<QString> name = readText(reader);
        if (!name)
            return std::nullopt;
        if (*name == key("track") || *name == key("width") || *name == key("height")) {
            if (!reader.isInteger())
                return std::nullopt;
            (*name == key("track") ? track : *name == key("width") ? width : height) = reader.toInteger();
            reader.next();
        } else if (*name == key("pixels")) {
            // A byte string sent in chunks has headers between its parts, so no picture could lie
            // directly over it.
            if (!reader.isByteArray() || !reader.isLengthKnown())
                return std::nullopt;
            // Taken before next() leaves the string. With 8 bytes of pixels and the next item at
            // offset 40, the pixels start at 32.
            pixelsLength = qint64(reader.length());
            if (!reader.next())
                return std::nullopt;
            // The bytes end where the next item starts.
            pixelsAt = reader.currentOffset() - pixelsLength;
        } else if (*name == key("k")) {
            const std::optional<QString> kind = readText(reader);
            if (!kind)
                return std::nullopt;
            isFrame = *kind == QLatin1String(kFrame);
        } else {
            // Steps over the whole value, nested containers included, so an unknown field doesn't
            // spoil the frame.
            reader.next();
        }
    }
    // Fields may come in any order, so they are judged together once the map has ended. A read
    // error that stopped the loop is caught here too.
    if (reader.lastError() != QCborError::NoError || !reader.leaveContainer() || !isFrame || pixelsAt < 0
        || !agrees(width, height, pixelsLength))
        return std::nullopt;
    return Frame{track, pictureIn(body, qsizetype(pixelsAt), width, height)};
}

QCborMap error(std::exception_ptr thrown)
{
    // Rethrowing brings back the type of the exception, so `thrown` must not be null. Handlers are
    // tried in order, which is why the two specific types stand before std::exception and the
    // catch-all.
    try {
        std::rethrow_exception(thrown);
    } catch (const VideoCameraError &camera) {
        QCborMap map;
        // The case travels as a number that readError() casts back, so both programs need the same
        // values in Code.
        map[key("camera")] = int(camera.cameraCode());
        if (camera.underlying())
            map[key("underlying")] = appError(*camera.underlying());
        return map;
    } catch (const AppError &app) {
        return appError(app);
    } catch (const std::exception &other) {
        return appError(failure(kProgramFailure, QString::fromUtf8(other.what())));
    } catch (...) {
        return appError(failure(kProgramFailure));
    }
}

std::exception_ptr readError(const QCborValue &value)
{
    const QCborMap map = value.toMap();
    if (map.value(key("camera")).isInteger()) {
        const std::optional<AppError> underlying = readAppError(map.value(key("underlying")));
        // A number that is no case of Code matches nothing here and ends at the unreadable answer
        // below.
        switch (VideoCameraError::Code(map.value(key("camera")).toInteger())) {
        case VideoCameraError::Code::NegotiationFailed:
            // This case and StartFailed can't be rebuilt without the error they wrap; if it is
            // missing or malformed, the answer counts as unreadable.
            if (underlying)
                return std::make_exception_ptr(VideoCameraError::negotiationFailed(*underlying));
            break;
        case VideoCameraError::Code::StartFailed:
            if (underlying)
                return std::make_exception_ptr(VideoCameraError::startFailed(*underlying));
            break;
        case VideoCameraError::Code::Denied:
            return std::make_exception_ptr(VideoCameraError::denied());
        case VideoCameraError::Code::Failed:
            return std::make_exception_ptr(VideoCameraError::failed());
        case VideoCameraError::Code::NoCamera:
            return std::make_exception_ptr(VideoCameraError::noCamera());
        }
    } else if (const std::optional<AppError> app = readAppError(value)) {
        return std::make_exception_ptr(*app);
    }
    // Whatever arrived, the caller gets an exception it can rethrow, not a null pointer.
    return std::make_exception_ptr(failure(kUnreadableAnswer));
}

} // namespace VideoProcessProtocol

/*
 * Turns payloads into WebSocket frames and received bytes back into frames. append() feeds a
 * payload being assembled, discards what belongs to a frame being passed over, and buffers the
 * rest. takeFrame() reads a header from that buffer and then copies the frame out, starts to
 * assemble it, passes it over or fails. No further header is read until a frame being assembled or
 * passed over has been handed out, so at most one of the two is under way. Failure is final: the
 * state is cleared, append() ignores its input and takeFrame() throws again.
 */
#include "Networking/Transport/WebSocketFrameCodec.h"

#include "Networking/Transport/WebSocketTransport.h"

#include <QRandomGenerator>
#include <QtEndian>

#include <cstring>

namespace {

// Below this many consumed bytes the buffer is not worth compacting.
constexpr qsizetype kCompactThreshold = 64 * 1024;

// Opcodes 0x3 to 0x7 and 0xB to 0xF are reserved. Refusing them here means that the later casts to
// Opcode give a named enumerator.
bool isKnownOpcode(quint8 opcode)
{
    switch (opcode) {
    case 0x0:
    case 0x1:
    case 0x2:
    case 0x8:
    case 0x9:
    case 0xA:
        return true;
    default:
        return false;
    }
}

} // namespace

WebSocketFrameCodec::WebSocketFrameCodec(Role role, qsizetype maxPayloadSize, qsizetype assembleFrom,
                                         OverLimit overLimit)
    : m_role(role)
    , m_maxPayloadSize(maxPayloadSize)
    , m_assembleFrom(assembleFrom)
    , m_overLimit(overLimit)
{
}

QByteArray WebSocketFrameCodec::encode(Opcode opcode, QByteArrayView payload, bool final) const
{
    if (m_role == Role::Server)
        return encodeFrame(opcode, payload, final, std::nullopt);
    // RFC 6455 asks for masks that intermediaries cannot predict.
    MaskKey mask;
    const quint32 bits = QRandomGenerator::system()->generate();
    qToBigEndian(bits, mask.data());
    return encodeFrame(opcode, payload, final, mask);
}

QByteArray WebSocketFrameCodec::encodeFrame(Opcode opcode, QByteArrayView payload, bool final,
                                            std::optional<MaskKey> mask)
{
    const qsizetype size = payload.size();
    QByteArray frame;
    // The longest header is 14 bytes: 2 fixed, 8 of length and 4 of mask.
    frame.reserve(14 + size);
    frame.append(char((final ? 0x80 : 0x00) | quint8(opcode)));
    const quint8 maskBit = mask ? 0x80 : 0x00;
    // The length takes the shortest of three forms. A payload of 300 bytes gets the marker 126
    // followed by 0x01 0x2C; from 65536 bytes on, the marker is 127 and eight bytes follow.
    if (size <= 125) {
        frame.append(char(maskBit | quint8(size)));
    } else if (size <= 0xFFFF) {
        frame.append(char(maskBit | 126));
        uchar length[2];
        qToBigEndian(quint16(size), length);
        frame.append(reinterpret_cast<const char *>(length), 2);
    } else {
        frame.append(char(maskBit | 127));
        uchar length[8];
        qToBigEndian(quint64(size), length);
        frame.append(reinterpret_cast<const char *>(length), 8);
    }
    if (!mask) {
        frame.append(payload);
        return frame;
    }
    frame.append(reinterpret_cast<const char *>(mask->data()), 4);
    // The mask is applied to the copy inside the frame, counted from the first payload byte, so
    // the caller's bytes stay as they were.
    const qsizetype start = frame.size();
    frame.append(payload);
    char *data = frame.data() + start;
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char(data[i] ^ (*mask)[i % 4]);
    return frame;
}

void WebSocketFrameCodec::append(QByteArrayView bytes)
{
    if (m_failure)
        return;
    // With at most one of the two under way, the other returns the bytes unchanged. What is left
    // starts the next frame and must wait in the buffer.
    bytes = passOver(fillAssembly(bytes));
    if (!bytes.isEmpty())
        m_buffer.append(bytes);
}

void WebSocketFrameCodec::append(QByteArray &&bytes)
{
    if (m_failure)
        return;
    // Taking the array over is only right when no earlier byte is waiting and none of these
    // belongs to a payload under way.
    if (!m_assembly && !m_passingOver && m_buffer.isEmpty()) {
        m_buffer = std::move(bytes);
        m_readPos = 0;
        return;
    }
    append(QByteArrayView(bytes));
}

QByteArrayView WebSocketFrameCodec::fillAssembly(QByteArrayView bytes)
{
    if (!m_assembly)
        return bytes;
    QByteArray &payload = m_assembly->frame.payload;
    // With 99000 of 100000 bytes filled, a read of 1500 gives 1000 to this payload and returns
    // 500.
    const qsizetype taken = std::min(bytes.size(), payload.size() - m_assembly->filled);
    char *to = payload.data() + m_assembly->filled;
    std::memcpy(to, bytes.data(), std::size_t(taken));
    if (const std::optional<MaskKey> &mask = m_assembly->mask) {
        // The mask goes on from where the last read stopped: with 6 bytes filled, the next one
        // uses mask byte 2.
        for (qsizetype i = 0; i < taken; ++i)
            to[i] = char(to[i] ^ (*mask)[(m_assembly->filled + i) % 4]);
    }
    m_assembly->filled += taken;
    return bytes.sliced(taken);
}

QByteArrayView WebSocketFrameCodec::passOver(QByteArrayView bytes)
{
    if (!m_passingOver)
        return bytes;
    const qsizetype taken = qsizetype(std::min<quint64>(quint64(bytes.size()), m_passingOver->left));
    m_passingOver->left -= quint64(taken);
    return bytes.sliced(taken);
}

void WebSocketFrameCodec::consume(qsizetype count)
{
    m_readPos += count;
    if (m_readPos == m_buffer.size()) {
        // Compacting only when at least half of the buffer is consumed means that no more bytes
        // are moved than were read since the last time: 100000 consumed of 150000 moves 50000.
        m_buffer.clear();
        m_readPos = 0;
    } else if (m_readPos >= kCompactThreshold && m_readPos * 2 >= m_buffer.size()) {
        m_buffer.remove(0, m_readPos);
        m_readPos = 0;
    }
}

std::optional<WebSocketFrameCodec::Frame> WebSocketFrameCodec::takeFrame()
{
    if (m_failure)
        throw TransportError(TransportError::Code::ProtocolError, *m_failure);
    if (m_passingOver) {
        if (m_passingOver->left > 0)
            return std::nullopt;
        Frame frame = std::move(m_passingOver->frame);
        m_passingOver.reset();
        return frame;
    }
    if (m_assembly) {
        if (m_assembly->filled < m_assembly->frame.payload.size())
            return std::nullopt;
        Frame frame = std::move(m_assembly->frame);
        m_assembly.reset();
        return frame;
    }

    // Nothing is being assembled at this point, so this counts just the unread bytes of the
    // buffer.
    const qsizetype available = bufferedSize();
    if (available < 2)
        return std::nullopt;
    const auto *head = reinterpret_cast<const uchar *>(m_buffer.constData() + m_readPos);

    const bool final = head[0] & 0x80;
    const quint8 opcode = head[0] & 0x0F;
    // The checks on the first two bytes run before anything more is waited for, so a bad frame
    // fails at once.
    if (head[0] & 0x70)
        failWith(QStringLiteral("frame with reserved bits set"));
    if (!isKnownOpcode(opcode))
        failWith(QStringLiteral("frame with unknown opcode %1").arg(opcode));
    const bool masked = head[1] & 0x80;
    if (m_role == Role::Client && masked)
        failWith(QStringLiteral("masked frame from the server"));
    if (m_role == Role::Server && !masked)
        failWith(QStringLiteral("unmasked frame from the client"));

    const quint8 shortLength = head[1] & 0x7F;
    if (isControl(Opcode(opcode))) {
        if (!final)
            failWith(QStringLiteral("fragmented control frame"));
        if (shortLength > kMaxControlPayload)
            failWith(QStringLiteral("control frame longer than 125 bytes"));
    }

    qsizetype headerSize = 2;
    quint64 length = shortLength;
    if (shortLength == 126) {
        headerSize = 4;
        // Returning here consumes nothing; the header is read again from its start on the next
        // call.
        if (available < headerSize)
            return std::nullopt;
        length = qFromBigEndian<quint16>(head + 2);
    } else if (shortLength == 127) {
        headerSize = 10;
        if (available < headerSize)
            return std::nullopt;
        length = qFromBigEndian<quint64>(head + 2);
        if (length >> 63)
            failWith(QStringLiteral("frame length with the top bit set"));
    }
    // Checked before any of the payload is waited for, so an announced giant costs nothing:
    // refused, or passed over as it arrives without a byte of it kept.
    if (length > quint64(m_maxPayloadSize)) {
        // Control frames fail in either mode, which matters when the limit is set below 125.
        if (m_overLimit == OverLimit::Fail || isControl(Opcode(opcode)))
            failWith(QStringLiteral("frame of %1 bytes exceeds the limit of %2").arg(length).arg(m_maxPayloadSize),
                     Failure::TooLarge);
        if (masked && available < headerSize + 4)
            return std::nullopt;
        const qsizetype header = headerSize + (masked ? 4 : 0);
        // With a limit of 1000, an unmasked frame of 5000 bytes has a 4-byte header. If 1504 bytes
        // are available, 1500 are dropped here and 3500 are left to pass over.
        const qsizetype here = qsizetype(std::min<quint64>(quint64(available - header), length));
        m_passingOver = PassingOver{Frame{Opcode(opcode), final, QByteArray(), true}, length - quint64(here)};
        consume(header + here);
        // The repeated call ends in the branch for passed-over frames: it hands out the dropped
        // frame if its last byte is already here, else answers nothing.
        return takeFrame();
    }

    std::optional<MaskKey> mask;
    if (masked) {
        if (available < headerSize + 4)
            return std::nullopt;
        mask = MaskKey{head[headerSize], head[headerSize + 1], head[headerSize + 2], head[headerSize + 3]};
        headerSize += 4;
    }
    // The mask check above ensures that available is at least headerSize, so the difference cannot
    // wrap when made unsigned.
    if (quint64(available - headerSize) < length) {
        if (qsizetype(length) < m_assembleFrom)
            return std::nullopt;
        // Allocated whole but not touched: its pages are written as the reads bring them.
        Assembly assembly{Frame{Opcode(opcode), final, QByteArray()}, 0, mask};
        // Reserved first, so that the resize stays within the allocation that has the extra room.
        assembly.frame.payload.reserve(qsizetype(length) + kRoomAfterPayload);
        assembly.frame.payload.resize(qsizetype(length));
        m_assembly = std::move(assembly);
        // The payload is incomplete, so all that is buffered behind the header belongs to it and
        // fillAssembly() leaves nothing over. The assembly must be in place before that call.
        const QByteArray buffered = std::exchange(m_buffer, QByteArray());
        const qsizetype from = std::exchange(m_readPos, 0) + headerSize;
        fillAssembly(QByteArrayView(buffered).sliced(from));
        return std::nullopt;
    }

    Frame frame;
    frame.opcode = Opcode(opcode);
    frame.final = final;
    frame.payload = m_buffer.mid(m_readPos + headerSize, qsizetype(length));
    if (mask) {
        char *data = frame.payload.data();
        for (qsizetype i = 0; i < frame.payload.size(); ++i)
            data[i] = char(data[i] ^ (*mask)[i % 4]);
    }

    consume(headerSize + qsizetype(length));
    return frame;
}

QByteArray WebSocketFrameCodec::closePayload(quint16 code, QByteArrayView reason)
{
    QByteArray payload(2, Qt::Uninitialized);
    qToBigEndian(code, payload.data());
    // A close frame is a control frame: its payload must fit in 125 bytes.
    payload.append(reason.first(std::min<qsizetype>(reason.size(), kMaxControlPayload - 2)));
    return payload;
}

WebSocketFrameCodec::Close WebSocketFrameCodec::parseClose(QByteArrayView payload)
{
    Close close;
    // An empty or one-byte payload leaves the code absent and the reason empty.
    if (payload.size() < 2)
        return close;
    close.code = qFromBigEndian<quint16>(payload.data());
    close.reason = payload.sliced(2).toByteArray();
    return close;
}

void WebSocketFrameCodec::failWith(const QString &detail, Failure kind)
{
    // The text is kept so that later calls to takeFrame() throw the same error; everything half
    // read is released.
    m_failure = detail;
    m_failureKind = kind;
    m_buffer.clear();
    m_readPos = 0;
    m_assembly.reset();
    m_passingOver.reset();
    throw TransportError(TransportError::Code::ProtocolError, detail);
}

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <optional>

// WebSocket frames (RFC 6455) as one end of a connection writes and reads them. A client
// masks every frame it writes and refuses masked frames; a server does the opposite. No
// extension is ever negotiated, so frames with reserved bits set are refused as well.
//
// Reading is incremental: append() what the socket delivered, then takeFrame() until it
// answers nothing. A malformed frame throws TransportError (ProtocolError); the codec then
// stays failed. A data frame over the size limit is refused the same way, or, when the
// codec passes over such frames, read past without being kept and handed out as `dropped`
// once its last byte has gone by, in its place among the frames.
//
// A large payload (from `assembleFrom` bytes) that has not arrived whole is assembled in
// place: once its header is read, its whole size is allocated and every later append()
// copies (and unmasks) its share straight into it. Gathered in one buffer and copied out at
// the end instead, a frame of megabytes was copied and its fresh memory touched, page by
// page, in one step of the event loop, a quarter of a second at the frame cap; in place
// each step touches what that read brought. Such a payload comes with kRoomAfterPayload
// bytes allocated after its data.
class WebSocketFrameCodec {
public:
    enum class Role { Client, Server };
    enum class Opcode : quint8 {
        Continuation = 0x0,
        Text = 0x1,
        Binary = 0x2,
        Close = 0x8,
        Ping = 0x9,
        Pong = 0xA,
    };

    struct Frame {
        Opcode opcode = Opcode::Text;
        bool final = true;
        QByteArray payload;
        // A data frame over the size limit that was passed over: its payload is not kept.
        bool dropped = false;

        bool operator==(const Frame &) const = default;
    };

    struct Close {
        std::optional<quint16> code; // absent when the peer gave none
        QByteArray reason;
    };

    using MaskKey = std::array<quint8, 4>;

    // Why reading failed: a frame the protocol forbids, or one larger than allowed.
    enum class Failure { Malformed, TooLarge };
    // What becomes of a data frame over the size limit.
    enum class OverLimit { Fail, PassOver };

    static constexpr qsizetype kMaxControlPayload = 125;
    static constexpr qsizetype kDefaultAssembleFrom = 64 * 1024;
    static constexpr qsizetype kRoomAfterPayload = 64;

    WebSocketFrameCodec(Role role, qsizetype maxPayloadSize, qsizetype assembleFrom = kDefaultAssembleFrom,
                        OverLimit overLimit = OverLimit::Fail);

    Role role() const { return m_role; }

    static bool isControl(Opcode opcode) { return quint8(opcode) >= 0x8; }

    // One frame as this end writes it; a client's carries a fresh random mask.
    QByteArray encode(Opcode opcode, QByteArrayView payload, bool final = true) const;
    // One frame with the given mask, or unmasked without one.
    static QByteArray encodeFrame(Opcode opcode, QByteArrayView payload, bool final, std::optional<MaskKey> mask);

    void append(QByteArrayView bytes);
    // The same; the bytes are taken over, not copied, when nothing else is waiting.
    void append(QByteArray &&bytes);
    // The next complete frame, or nothing until more bytes arrive.
    std::optional<Frame> takeFrame();
    // Received bytes not yet taken as frames (but the header of one being assembled).
    qsizetype bufferedSize() const { return m_buffer.size() - m_readPos + (m_assembly ? m_assembly->filled : 0); }
    std::optional<Failure> failure() const { return m_failureKind; }

    static QByteArray closePayload(quint16 code, QByteArrayView reason = {});
    static Close parseClose(QByteArrayView payload);

private:
    struct Assembly {
        Frame frame;
        qsizetype filled = 0;
        std::optional<MaskKey> mask;
    };

    struct PassingOver {
        Frame frame;
        quint64 left = 0;
    };

    [[noreturn]] void failWith(const QString &detail, Failure kind = Failure::Malformed);
    // Copies what belongs to the payload being assembled; answers the bytes left over.
    QByteArrayView fillAssembly(QByteArrayView bytes);
    // Lets go of what belongs to the payload being passed over; answers the bytes left over.
    QByteArrayView passOver(QByteArrayView bytes);
    // Moves the read position on by `count` bytes of the buffer.
    void consume(qsizetype count);

    Role m_role;
    qsizetype m_maxPayloadSize;
    qsizetype m_assembleFrom;
    OverLimit m_overLimit;
    std::optional<Assembly> m_assembly;
    std::optional<PassingOver> m_passingOver;
    QByteArray m_buffer;
    qsizetype m_readPos = 0;
    std::optional<QString> m_failure;
    std::optional<Failure> m_failureKind;
};

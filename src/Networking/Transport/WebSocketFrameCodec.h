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
// stays failed.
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

        bool operator==(const Frame &) const = default;
    };

    struct Close {
        std::optional<quint16> code; // absent when the peer gave none
        QByteArray reason;
    };

    using MaskKey = std::array<quint8, 4>;

    // Why reading failed: a frame the protocol forbids, or one larger than allowed.
    enum class Failure { Malformed, TooLarge };

    static constexpr qsizetype kMaxControlPayload = 125;

    WebSocketFrameCodec(Role role, qsizetype maxPayloadSize);

    Role role() const { return m_role; }
    qsizetype maxPayloadSize() const { return m_maxPayloadSize; }

    static bool isControl(Opcode opcode) { return quint8(opcode) >= 0x8; }

    // One frame as this end writes it; a client's carries a fresh random mask.
    QByteArray encode(Opcode opcode, QByteArrayView payload, bool final = true) const;
    // One frame with the given mask, or unmasked without one.
    static QByteArray encodeFrame(Opcode opcode, QByteArrayView payload, bool final, std::optional<MaskKey> mask);

    void append(QByteArrayView bytes);
    // The next complete frame, or nothing until more bytes arrive.
    std::optional<Frame> takeFrame();
    // Received bytes not yet taken as frames.
    qsizetype bufferedSize() const { return m_buffer.size() - m_readPos; }
    std::optional<Failure> failure() const { return m_failureKind; }

    static QByteArray closePayload(quint16 code, QByteArrayView reason = {});
    static Close parseClose(QByteArrayView payload);

private:
    [[noreturn]] void failWith(const QString &detail, Failure kind = Failure::Malformed);

    Role m_role;
    qsizetype m_maxPayloadSize;
    QByteArray m_buffer;
    qsizetype m_readPos = 0;
    std::optional<QString> m_failure;
    std::optional<Failure> m_failureKind;
};

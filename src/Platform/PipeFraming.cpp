/*
 * Turns outgoing bodies into length-prefixed messages and cuts an incoming byte stream back into
 * them. Bytes gather in m_buffer until read() finds a whole message there; the first goes to
 * greet(), and only after that has set m_greeted do later ones reach the caller. A fault is final:
 * nothing here resets m_fault, so a new stream needs a new object.
 */
#include "Platform/PipeFraming.h"

#include "Config/AppConfig.h"

#include <QtEndian>

namespace {

constexpr qsizetype kLengthBytes = 4;
constexpr char kHello[] = "hello ";

} // namespace

PipeFraming::PipeFraming(QByteArray protocol, quint32 maxMessageBytes, QByteArray build)
    : m_protocol(std::move(protocol))
    , m_maxMessageBytes(maxMessageBytes)
    , m_build(std::move(build))
{
}

QByteArray PipeFraming::thisBuild()
{
    return (AppConfig::version() + QLatin1Char('+') + AppConfig::buildNumber()).toUtf8();
}

QByteArray PipeFraming::hello() const
{
    return frame(kHello + m_protocol + ' ' + m_build);
}

QByteArray PipeFraming::frame(const QByteArray &body) const
{
    // Compared in 64 bits before the size is narrowed to the four-byte prefix, where a larger one
    // would wrap to a small length.
    if (quint64(body.size()) > m_maxMessageBytes)
        return {};
    QByteArray framed(kLengthBytes + body.size(), Qt::Uninitialized);
    qToBigEndian(quint32(body.size()), framed.data());
    std::copy(body.cbegin(), body.cend(), framed.begin() + kLengthBytes);
    return framed;
}

std::vector<QByteArray> PipeFraming::read(QByteArray bytes)
{
    std::vector<QByteArray> messages;
    if (m_fault != Fault::None)
        return messages;
    if (m_buffer.isEmpty())
        m_buffer = std::move(bytes);
    else
        m_buffer.append(bytes);
    qsizetype offset = 0;
    while (m_buffer.size() - offset >= kLengthBytes) {
        const quint32 length = qFromBigEndian<quint32>(m_buffer.constData() + offset);
        // Tested before the body is waited for, so a bad length cannot make the buffer grow
        // towards 4 GiB.
        if (length > m_maxMessageBytes) {
            m_fault = Fault::TooLong;
            break;
        }
        // An incomplete body stays for the next call: with length 10 and 9 bytes buffered, 9 - 0 -
        // 4 = 5 is less than 10.
        if (m_buffer.size() - offset - kLengthBytes < qsizetype(length))
            break;
        QByteArray body;
        if (m_buffer.size() == offset + kLengthBytes + qsizetype(length)) {
            // The last message, up to the end: the buffer becomes it, without a copy (what goes
            // from its front only moves where it starts). A picture is read so in one piece.
            body = std::exchange(m_buffer, {});
            body.remove(0, offset + kLengthBytes);
            // The offset counts from the front of m_buffer, now empty, so the loop ends.
            offset = 0;
        } else {
            body = m_buffer.mid(offset + kLengthBytes, length);
            offset += kLengthBytes + length;
        }
        if (m_greeted) {
            messages.push_back(std::move(body));
            continue;
        }
        greet(body);
        if (m_fault != Fault::None)
            break;
    }
    // Handled messages leave the front in one go, and a partial one then starts at 0.
    if (m_fault != Fault::None)
        m_buffer.clear();
    else
        m_buffer.remove(0, offset);
    return messages;
}

void PipeFraming::greet(const QByteArray &body)
{
    // The closing space ends the protocol's name: without it, "web" would also match a hello for
    // "web2".
    const QByteArray opening = kHello + m_protocol + ' ';
    if (!body.startsWith(opening)) {
        m_fault = Fault::NotHello;
        return;
    }
    const QByteArray build = body.mid(opening.size());
    if (build != m_build) {
        m_fault = Fault::OtherBuild;
        m_otherBuild = build;
        return;
    }
    m_greeted = true;
}

QString PipeFraming::faultText() const
{
    switch (m_fault) {
    case Fault::None:
        return {};
    case Fault::TooLong:
        return QStringLiteral("it sent a message longer than %1 bytes").arg(m_maxMessageBytes);
    case Fault::NotHello:
        return QStringLiteral("it did not say the %1 protocol's hello first").arg(QString::fromUtf8(m_protocol));
    case Fault::OtherBuild:
        // Cut: the other side chose what it sent.
        return QStringLiteral("it is another build, %1 (this is %2)")
            .arg(QString::fromUtf8(m_otherBuild.left(64)), QString::fromUtf8(m_build));
    case Fault::Overdue:
    case Fault::Unread:
        break;
    }
    return {};
}

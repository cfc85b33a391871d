/*
 * Keeps a message as an ordered list of segments and renders it by joining their texts, in full or
 * with private values replaced. Masking works separately on finished text, so it also reaches
 * tokens inside literals and public values.
 */
#include "Logging/LogMessage.h"

#include <QRegularExpression>

const QString LogMessage::kPrivatePlaceholder = QStringLiteral("<private>");

LogMessage::LogMessage(const char *literal)
    : m_segments{Segment{Segment::Kind::Literal, QString::fromUtf8(literal), Privacy::Public}}
{
}

LogMessage::LogMessage(const QString &literal)
    : m_segments{Segment{Segment::Kind::Literal, literal, Privacy::Public}}
{
}

LogMessage::LogMessage(std::initializer_list<Piece> pieces)
{
    m_segments.reserve(pieces.size());
    for (const Piece &piece : pieces)
        m_segments.push_back(piece.segment);
}

QString LogMessage::full() const
{
    QString out;
    for (const Segment &s : m_segments)
        out += s.text;
    return out;
}

QString LogMessage::redacted() const
{
    QString out;
    for (const Segment &s : m_segments) {
        // The kind is tested too, so a literal keeps its text whatever its privacy field says.
        if (s.kind == Segment::Kind::Value && s.privacy == Privacy::Private)
            out += kPrivatePlaceholder;
        else
            out += s.text;
    }
    return out;
}

LogMessage operator+(const LogMessage &lhs, const LogMessage &rhs)
{
    LogMessage out = lhs;
    out.m_segments.insert(out.m_segments.end(), rhs.m_segments.begin(), rhs.m_segments.end());
    return out;
}

QString LogMessage::maskTokens(const QString &text)
{
    // Never destroyed: lines are still written while static objects are destroyed.
    static const QRegularExpression &pattern =
        *new QRegularExpression(QStringLiteral(R"(token=[^&\s,}"]+)"), QRegularExpression::UseUnicodePropertiesOption);
    if (!text.contains(QLatin1String("token=")))
        return text;
    QString out = text;
    // A value ends at &, whitespace, a comma, } or a double quote: "token=abc&x=1" becomes
    // "token=[masked]&x=1", while an empty value is left as it is.
    out.replace(pattern, QStringLiteral("token=[masked]"));
    return out;
}

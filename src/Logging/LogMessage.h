#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <concepts>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// Log text in which the fixed words and the values put into it are held apart, every
// value carrying a privacy mark chosen where the line is written. Only the redacted
// rendering ever leaves the process.
//
//   Logger::shared().error("app", {"Move failed: ", priv(error.detail())});
class LogMessage {
public:
    enum class Privacy { Private, Public };

    struct Segment {
        enum class Kind { Literal, Value };
        Kind kind = Kind::Literal;
        QString text;
        Privacy privacy = Privacy::Public; // meaningful for values only

        bool operator==(const Segment &) const = default;
    };

    // One piece of a message as written at the call site: a literal, or a value made
    // with pub() or priv().
    struct Piece {
        Piece(const char *literal)
            : segment{Segment::Kind::Literal, QString::fromUtf8(literal), Privacy::Public}
        {
        }
        Piece(const QString &literal)
            : segment{Segment::Kind::Literal, literal, Privacy::Public}
        {
        }
        Piece(Segment s)
            : segment(std::move(s))
        {
        }
        Segment segment;
    };

    LogMessage() = default;
    LogMessage(const char *literal);
    LogMessage(const QString &literal);
    LogMessage(std::initializer_list<Piece> pieces);
    explicit LogMessage(std::vector<Segment> segments)
        : m_segments(std::move(segments))
    {
    }

    const std::vector<Segment> &segments() const { return m_segments; }

    QString full() const;
    QString redacted() const;

    friend LogMessage operator+(const LogMessage &lhs, const LogMessage &rhs);
    bool operator==(const LogMessage &) const = default;

    static const QString kPrivatePlaceholder;

    // Replaces the value of every "token=" parameter with "[masked]".
    static QString maskTokens(const QString &text);

private:
    std::vector<Segment> m_segments;
};

namespace logtext {
inline QString toText(const QString &v)
{
    return v;
}
inline QString toText(QStringView v)
{
    return v.toString();
}
inline QString toText(const char *v)
{
    return QString::fromUtf8(v);
}
inline QString toText(const std::string &v)
{
    return QString::fromStdString(v);
}
inline QString toText(std::string_view v)
{
    return QString::fromUtf8(v.data(), qsizetype(v.size()));
}
inline QString toText(const QByteArray &v)
{
    return QString::fromUtf8(v);
}
inline QString toText(const QUrl &v)
{
    return v.toString();
}
inline QString toText(bool v)
{
    return v ? QStringLiteral("true") : QStringLiteral("false");
}
// clang-format off
template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
inline QString toText(T v) { return QString::number(v); }
// clang-format on
template <std::floating_point T>
inline QString toText(T v)
{
    return QString::number(double(v), 'g', 15);
}
} // namespace logtext

// A public value: shown as it is in every rendering.
template <typename T>
LogMessage::Segment pub(const T &value)
{
    return {LogMessage::Segment::Kind::Value, logtext::toText(value), LogMessage::Privacy::Public};
}

// A private value: a person's name, a token, user input. Redacted to "<private>".
template <typename T>
LogMessage::Segment priv(const T &value)
{
    return {LogMessage::Segment::Kind::Value, logtext::toText(value), LogMessage::Privacy::Private};
}

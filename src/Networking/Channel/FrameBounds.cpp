#include "Networking/Channel/FrameBounds.h"

#include "Networking/Wire/AnyCodable.h"

#include <cstring>

namespace {

// Walks JSON text without building anything: where a value starts and ends, and the text
// of short strings. It trusts the text to be JSON; on text that is not, it answers nothing
// or a wrong place, and the frame's reader refuses the text later anyway.
class Scanner {
public:
    explicit Scanner(QByteArrayView text)
        : m_at(text.data())
        , m_end(text.data() + text.size())
    {
    }

    const char *at() const { return m_at; }
    bool take(char c)
    {
        if (skipSpace() == m_end || *m_at != c)
            return false;
        ++m_at;
        return true;
    }
    char peek() { return skipSpace() == m_end ? '\0' : *m_at; }

    // Skips one value; false at the end of the text.
    bool skipValue()
    {
        if (skipSpace() == m_end)
            return false;
        const char first = *m_at;
        if (first == '"')
            return skipString();
        if (first != '{' && first != '[') {
            while (m_at != m_end && !std::strchr(",]} \t\r\n", *m_at))
                ++m_at;
            return true;
        }
        int depth = 0;
        while (m_at != m_end) {
            const char c = *m_at;
            if (c == '"') {
                if (!skipString())
                    return false;
                continue;
            }
            ++m_at;
            if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                if (--depth == 0)
                    return true;
            }
        }
        return false;
    }

    // The next value as a string of at most `longest` bytes, unescaped; nothing for any other
    // value or a longer string (skipped either way).
    std::optional<QString> shortString(qsizetype longest)
    {
        if (peek() != '"') {
            skipValue();
            return std::nullopt;
        }
        const char *start = m_at;
        if (!skipString() || m_at - start - 2 > longest)
            return std::nullopt;
        const QByteArrayView token(start, m_at - start);
        if (!token.contains('\\'))
            return QString::fromUtf8(token.sliced(1, token.size() - 2));
        try {
            return AnyCodable::decode(token).toString();
        } catch (const std::exception &) {
            return std::nullopt;
        }
    }

    // Calls `member(key)` for each member of the object that starts here, with the scanner
    // at the member's value, which `member` must skip. False when the text ends first.
    template <typename F>
    bool forEachMember(F &&member)
    {
        if (!take('{'))
            return false;
        if (take('}'))
            return true;
        do {
            const std::optional<QString> key = shortString(kLongestName);
            if (!take(':') || skipSpace() == m_end)
                return false;
            member(key);
        } while (take(','));
        return take('}');
    }

    // Keys and events worth reading are short.
    static constexpr qsizetype kLongestName = 64;

private:
    const char *skipSpace()
    {
        while (m_at != m_end && (*m_at == ' ' || *m_at == '\t' || *m_at == '\r' || *m_at == '\n'))
            ++m_at;
        return m_at;
    }

    bool skipString()
    {
        ++m_at; // the opening quote
        while (true) {
            const void *quote = std::memchr(m_at, '"', std::size_t(m_end - m_at));
            if (!quote) {
                m_at = m_end;
                return false;
            }
            const char *close = static_cast<const char *>(quote);
            // A quote after an odd number of backslashes is part of the text.
            const char *escape = close;
            while (escape != m_at && escape[-1] == '\\')
                --escape;
            m_at = close + 1;
            if ((close - escape) % 2 == 0)
                return true;
        }
    }

    const char *m_at;
    const char *m_end;
};

QString sizeText(qsizetype bytes)
{
    return QStringLiteral("%1 bytes").arg(bytes);
}

// The reply's picture: the bytes of the last "state" object of its last "response" object,
// as the readers take a repeated key; 0 without one. Nothing when the payload does not scan.
std::optional<qsizetype> pictureBytes(Scanner &scanner)
{
    QByteArrayView response;
    const bool scanned = scanner.forEachMember([&](const std::optional<QString> &key) {
        const char *start = scanner.at();
        scanner.skipValue();
        if (key == u"response")
            response = QByteArrayView(start, scanner.at() - start);
    });
    if (!scanned)
        return std::nullopt;
    if (!response.startsWith('{'))
        return 0;
    Scanner inResponse(response);
    qsizetype picture = 0;
    inResponse.forEachMember([&](const std::optional<QString> &key) {
        const char *start = inResponse.at();
        inResponse.skipValue();
        if (key == u"state")
            picture = *start == '{' ? inResponse.at() - start : 0;
    });
    return picture;
}

} // namespace

std::optional<QString> FrameBounds::refusal(QByteArrayView frame, qsizetype maxEventBytes)
{
    if (frame.size() <= maxEventBytes)
        return std::nullopt;
    Scanner scanner(frame);
    std::optional<QString> event;
    if (scanner.take('[')) {
        // join_ref, ref and topic, then the event.
        bool head = true;
        for (int i = 0; i < 3 && head; ++i)
            head = scanner.skipValue() && scanner.take(',');
        if (head)
            event = scanner.shortString(Scanner::kLongestName);
    }
    if (!event)
        return QStringLiteral("a frame of %1 without a known event").arg(sizeText(frame.size()));
    if (*event == u"presence_state" || *event == u"presence_diff")
        return std::nullopt;
    if (*event != u"phx_reply" || !scanner.take(',')) {
        return QStringLiteral("a \"%1\" frame of %2 exceeds the %3 allowed")
            .arg(*event, sizeText(frame.size()), sizeText(maxEventBytes));
    }
    const std::optional<qsizetype> picture = pictureBytes(scanner);
    if (!picture)
        return QStringLiteral("a reply of %1 that does not read as JSON").arg(sizeText(frame.size()));
    const qsizetype rest = frame.size() - *picture;
    if (rest > maxEventBytes) {
        return QStringLiteral("a reply of %1 holds %2 besides a picture, beyond the %3 allowed")
            .arg(sizeText(frame.size()), sizeText(rest), sizeText(maxEventBytes));
    }
    return std::nullopt;
}

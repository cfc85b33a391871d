/*
 * Masks text in crash report events and breadcrumbs that matches the patterns of quotes, URLs,
 * emails, home folders, credentials and long numbers. Free text passes through nine rewrites in a
 * fixed order, each working on the result of the one before; file paths get only the home folder
 * rewrite. Each rewrite is a hand-written scan for the pattern noted above it and builds its
 * result from left to right in a Rewrite object. Scrubbing an event applies these to its texts and
 * paths, and drops some fields whole.
 */
#include "CrashReporting/CrashReportScrubber.h"

#include <algorithm>
#include <array>

namespace {

// The URL rewrite recognises this placeholder in its input, and the Bearer rewrite spells the same
// text out in its own literal, so a change here has to be made there too. Its leading "[" also
// matters: the key-value rewrite takes no value that starts with one, so a masked value is left as
// it is.
const QString kMasked = QStringLiteral("[masked]");

// ASCII only, where QChar::isLetter would also accept "é": the patterns below that say [A-Za-z]
// mean just these letters.
bool isAsciiLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

bool isAsciiDigit(QChar c)
{
    const char16_t u = c.unicode();
    return u >= '0' && u <= '9';
}

bool isAsciiAlnum(QChar c)
{
    return isAsciiLetter(c) || isAsciiDigit(c);
}

bool isOneOf(QChar c, QStringView set)
{
    return set.contains(c);
}

// Combining marks and connector punctuation count as word characters along with letters, numbers
// and the underscore, so an accent stored as its own code point does not open a boundary in the
// middle of a word.
bool isWordCodePoint(char32_t cp)
{
    if (cp == U'_' || QChar::isLetterOrNumber(cp))
        return true;
    switch (QChar::category(cp)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Punctuation_Connector:
        return true;
    default:
        return false;
    }
}

// Word characters are judged by code point, so a letter outside the BMP counts as one.
bool isWordAt(const QString &s, qsizetype i)
{
    // A position outside the text counts as no word character, so the start and the end of the
    // text act as boundaries next to a word. Callers rely on this to ask about index -1.
    if (i < 0 || i >= s.size())
        return false;
    const QChar c = s.at(i);
    // Either half of a surrogate pair answers for the whole code point, so looking backwards onto
    // a low surrogate gives the same result as looking forwards onto the high one.
    if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate())
        return isWordCodePoint(QChar::surrogateToUcs4(c, s.at(i + 1)));
    if (c.isLowSurrogate() && i > 0 && s.at(i - 1).isHighSurrogate())
        return isWordCodePoint(QChar::surrogateToUcs4(s.at(i - 1), c));
    return isWordCodePoint(c.unicode());
}

bool isWordBefore(const QString &s, qsizetype i)
{
    return isWordAt(s, i - 1);
}

bool isBoundary(const QString &s, qsizetype i)
{
    return isWordBefore(s, i) != isWordAt(s, i);
}

bool startsWithAt(const QString &s, qsizetype i, QStringView word)
{
    // The length is tested first because sliced() must stay inside the text; this lets callers
    // pass an index at the very end.
    return i + word.size() <= s.size() && QStringView(s).sliced(i, word.size()) == word;
}

// A rewritten copy of a text: what lies between replacements is copied as it is.
class Rewrite {
public:
    // Only a reference to the input is kept, so the input must outlive this object.
    explicit Rewrite(const QString &in)
        : m_in(in)
    {
        m_out.reserve(in.size());
    }

    // Where the next replacement may start.
    qsizetype copied() const { return m_copied; }

    // Replacements must come from left to right without overlap, with start not below copied(), or
    // the slice would get a negative length. On "ab123c", replace(2, 5, "X") appends "abX" and
    // moves the mark to 5; finish() then adds "c".
    void replace(qsizetype start, qsizetype end, QStringView replacement)
    {
        m_out.append(QStringView(m_in).sliced(m_copied, start - m_copied)).append(replacement);
        m_copied = end;
    }

    // Moves the result out, so it is the last call on the object.
    QString finish()
    {
        m_out.append(QStringView(m_in).sliced(m_copied));
        return std::move(m_out);
    }

private:
    const QString &m_in;
    QString m_out;
    // Input before this index is already in m_out, as itself or as its replacement.
    qsizetype m_copied = 0;
};

// 1. "(?:[^"\\]|\\.)*" — quoted text, except a machine reason, becomes "[text]".
// From a given opening quote the match is fixed (a backslash always takes the next
// character), so one forward scan finds it. When a scan runs off the end unclosed, any
// later quote inside it was escaped and would run off the same way: nothing more
// matches.
QString rewriteStraightQuotes(const QString &in)
{
    Rewrite out(in);
    qsizetype from = 0;
    const qsizetype n = in.size();
    while (true) {
        const qsizetype open = in.indexOf(QLatin1Char('"'), from);
        if (open < 0)
            break;
        qsizetype j = open + 1;
        bool closed = false;
        while (j < n) {
            const QChar c = in.at(j);
            if (c == QLatin1Char('"')) {
                closed = true;
                break;
            }
            // In "a\"b" with its outer quotes, the scan goes from the backslash at 2 straight to
            // the b at 4 and closes at 5. A backslash at the very end takes j past n, which just
            // ends the loop unclosed.
            j += c == QLatin1Char('\\') ? 2 : 1;
        }
        if (!closed)
            break;
        const QStringView content = QStringView(in).sliced(open + 1, j - open - 1);
        // A quoted reason such as "not_found" stays readable, quotes included.
        if (!CrashReportScrubber::isMachineReason(content))
            out.replace(open, j + 1, u"\"[text]\"");
        // The search moves past the closing quote even when the text was kept; otherwise that
        // quote would be taken for the opening of the next one.
        from = j + 1;
    }
    return out.finish();
}

// 2. “[^”]*” becomes “[text]”.
QString rewriteCurlyQuotes(const QString &in)
{
    static const QChar open(0x201C);
    static const QChar close(0x201D);
    Rewrite out(in);
    while (true) {
        const qsizetype start = in.indexOf(open, out.copied());
        if (start < 0)
            break;
        const qsizetype end = in.indexOf(close, start + 1);
        // With no closing quote after this opening one, a later opening quote has none either, so
        // the rest is copied unchanged.
        if (end < 0)
            break;
        out.replace(start, end + 1, u"\u201C[text]\u201D");
    }
    return out.finish();
}

bool isSchemeChar(QChar c)
{
    return isAsciiAlnum(c) || isOneOf(c, u"+.-");
}

// 3. scheme "://" [userinfo "@"] host tail — only scheme "://" host stays.
//   scheme   [A-Za-z][A-Za-z0-9+.\-]*
//   userinfo [^\s?#@/"]*
//   host     [^\s?#:@/"'<>,)}\]]*
//   tail     (?:\[masked\]|[^\s"'<>,)}\]])*
// The scheme is the run of scheme characters before "://" from its first letter on.
QString rewriteUrls(const QString &in)
{
    static const QString separator = QStringLiteral("://");
    Rewrite out(in);
    const qsizetype n = in.size();
    qsizetype from = 0;
    while (true) {
        const qsizetype colon = in.indexOf(separator, from);
        if (colon < 0)
            break;
        qsizetype start = colon;
        // Walks back over the scheme, but not into text already replaced. The start only serves to
        // check that the scheme holds a letter: the replacement begins after "://", so the scheme
        // itself is copied unchanged.
        while (start > out.copied() && isSchemeChar(in.at(start - 1)))
            --start;
        while (start < colon && !isAsciiLetter(in.at(start)))
            ++start;
        if (start == colon) {
            from = colon + 1;
            continue;
        }
        qsizetype at = colon + 3;
        qsizetype userEnd = at;
        while (userEnd < n && !in.at(userEnd).isSpace() && !isOneOf(in.at(userEnd), u"?#@/\""))
            ++userEnd;
        // The run counts as user info only if it ends at an "@"; otherwise the host is read from
        // the same place. After the separator, "ann:pw@srv:80/a" skips "ann:pw@", takes "srv" as
        // the host and drops ":80/a".
        if (userEnd < n && in.at(userEnd) == QLatin1Char('@'))
            at = userEnd + 1;
        const qsizetype hostStart = at;
        while (at < n && !in.at(at).isSpace() && !isOneOf(in.at(at), u"?#:@/\"'<>,)}]"))
            ++at;
        const qsizetype hostEnd = at;
        while (at < n) {
            // Text that was masked before may hold the placeholder, whose "]" would otherwise end
            // the tail: of "/a?k=[masked]&x=1" the part "]&x=1" would stay behind.
            if (startsWithAt(in, at, kMasked))
                at += kMasked.size();
            else if (!in.at(at).isSpace() && !isOneOf(in.at(at), u"\"'<>,)}]"))
                ++at;
            else
                break;
        }
        out.replace(colon + 3, at, QStringView(in).sliced(hostStart, hostEnd - hostStart));
        from = at;
    }
    return out.finish();
}

// 4. [A-Za-z0-9._%+\-]+@[A-Za-z0-9.\-]+\.[A-Za-z]{2,} becomes "[email]".
// The local part is the run before an "@"; the domain is the longest prefix of the run
// after it that ends in a dot and two or more letters, the letters taken greedily.
QString rewriteEmails(const QString &in)
{
    const auto isLocal = [](QChar c) { return isAsciiAlnum(c) || isOneOf(c, u"._%+-"); };
    const auto isDomain = [](QChar c) { return isAsciiAlnum(c) || isOneOf(c, u".-"); };
    Rewrite out(in);
    const qsizetype n = in.size();
    qsizetype from = 0;
    while (true) {
        const qsizetype at = in.indexOf(QLatin1Char('@'), from);
        if (at < 0)
            break;
        // Set before the checks, so each continue below goes on after this "@" instead of finding
        // it again.
        from = at + 1;
        qsizetype start = at;
        while (start > out.copied() && isLocal(in.at(start - 1)))
            --start;
        if (start == at)
            continue;
        qsizetype domainEnd = at + 1;
        while (domainEnd < n && isDomain(in.at(domainEnd)))
            ++domainEnd;
        qsizetype dot = -1;
        // Searches from the right for the last dot that can begin the ending, stopping at at + 2
        // so that at least one domain character stands before the dot. For the domain
        // "mail.host.c1" the last dot fails because "1" is no letter; the dot before "host" is
        // taken, and ".c1" stays in the text.
        for (qsizetype k = domainEnd - 1; k >= at + 2; --k) {
            // Letters are domain characters, so two letters after the dot lie inside the run.
            if (in.at(k) == QLatin1Char('.') && k + 2 < domainEnd && isAsciiLetter(in.at(k + 1))
                && isAsciiLetter(in.at(k + 2))) {
                dot = k;
                break;
            }
        }
        if (dot < 0)
            continue;
        qsizetype end = dot + 1;
        while (end < n && isAsciiLetter(in.at(end)))
            ++end;
        out.replace(start, end, u"[email]");
        from = end;
    }
    return out.finish();
}

// 5. \/Users\/[^\/\s"']+ becomes "/Users/[user]"; the same for "/home/" (Linux), and
// the superuser's home "/root" (as a whole path component) becomes "/[user]".
QString rewriteHomeFolders(const QString &in)
{
    static const std::array<QString, 2> prefixes{QStringLiteral("/Users/"), QStringLiteral("/home/")};
    static const QString root = QStringLiteral("/root");
    const auto isNameChar = [](QChar c) { return c != QLatin1Char('/') && !c.isSpace() && !isOneOf(c, u"\"'"); };
    Rewrite out(in);
    const qsizetype n = in.size();
    qsizetype at = 0;
    while (true) {
        // A match may begin at any slash, so a home folder inside a longer path is found as well:
        // "/mnt/home/ann/x" becomes "/mnt/home/[user]/x".
        at = in.indexOf(QLatin1Char('/'), at);
        if (at < 0)
            break;
        bool matched = false;
        for (const QString &prefix : prefixes) {
            if (!startsWithAt(in, at, prefix))
                continue;
            qsizetype end = at + prefix.size();
            while (end < n && isNameChar(in.at(end)))
                ++end;
            // No name follows the prefix, as in "/home//x", so there is nothing to mask here.
            if (end == at + prefix.size())
                continue;
            out.replace(at + prefix.size(), end, u"[user]");
            at = end;
            matched = true;
            break;
        }
        if (matched)
            continue;
        if (startsWithAt(in, at, root)) {
            const qsizetype end = at + root.size();
            // The next character decides whether the component ends: "/root/x" becomes
            // "/[user]/x", while "/rootfs" and "/root-old" stay.
            const bool wholeComponent = end == n || !(isAsciiAlnum(in.at(end)) || isOneOf(in.at(end), u"._-"));
            if (wholeComponent) {
                out.replace(at, end, u"/[user]");
                at = end;
                continue;
            }
        }
        // Steps over a slash that began no match; without this the search would find the same one
        // forever.
        ++at;
    }
    return out.finish();
}

// 6. \b[Bb]earer\s+\S+ becomes "Bearer [masked]".
QString rewriteBearer(const QString &in)
{
    Rewrite out(in);
    const qsizetype n = in.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = in.at(i);
        // The first letter is tested apart from the rest so that both "Bearer" and "bearer" match;
        // the replacement writes a capital B for either.
        if ((c == QLatin1Char('B') || c == QLatin1Char('b')) && startsWithAt(in, i + 1, u"earer")
            && !isWordBefore(in, i)) {
            qsizetype j = i + 6;
            const qsizetype spaceStart = j;
            while (j < n && in.at(j).isSpace())
                ++j;
            const qsizetype valueStart = j;
            while (j < n && !in.at(j).isSpace())
                ++j;
            // Needs both a space and a value, so the word alone stays. The value is the whole run
            // up to the next space: "bearer abc, then" becomes "Bearer [masked] then".
            if (valueStart > spaceStart && j > valueStart) {
                out.replace(i, j, u"Bearer [masked]");
                i = j;
                continue;
            }
        }
        ++i;
    }
    return out.finish();
}

// 7. \b(access_token|refresh_token|device_code|user_code|token|code|password|secret)
//    (\s*[:=]\s*)[^\s&,;}"')\[\]]+ — the name and separator stay, the value becomes
//    "[masked]". A name may also follow an underscore, so the value of a compound name
//    such as "client_secret" or "db_password" is masked too.
QString rewriteKeyValueSecrets(const QString &in)
{
    // Each name begins with a different letter, and those letters form the set tested in the loop
    // below, so a new name may need its first letter added there. A name that extends another,
    // such as "secret_key", would have to stand before the shorter one, because the loop stops at
    // the first name that fits.
    static const std::array<QStringView, 8> names{u"access_token", u"refresh_token", u"device_code", u"user_code",
                                                  u"token",        u"code",          u"password",    u"secret"};
    const auto isValueChar = [](QChar c) { return !c.isSpace() && !isOneOf(c, u"&,;}\"')[]"); };
    Rewrite out(in);
    const qsizetype n = in.size();
    qsizetype i = 0;
    while (i < n) {
        // At index 0 the first test is already true, so the character before the text is not read.
        // The "code" in "barcode" cannot start a match, but the "secret" in "client_secret" can.
        const bool canStart = !isWordBefore(in, i) || in.at(i - 1) == QLatin1Char('_');
        if (canStart && isOneOf(in.at(i), u"ardutcps")) {
            for (const QStringView name : names) {
                if (!startsWithAt(in, i, name))
                    continue;
                qsizetype j = i + name.size();
                while (j < n && in.at(j).isSpace())
                    ++j;
                // No separator follows, as in "tokens"; no other name can begin here, so the
                // search through the names ends.
                if (j >= n || !isOneOf(in.at(j), u":="))
                    break;
                ++j;
                while (j < n && in.at(j).isSpace())
                    ++j;
                const qsizetype valueStart = j;
                while (j < n && isValueChar(in.at(j)))
                    ++j;
                if (j == valueStart)
                    break;
                // Only the value is replaced: "password = abc&x=1" becomes "password =
                // [masked]&x=1".
                out.replace(valueStart, j, kMasked);
                break;
            }
            // The breaks above leave only the loop over the names, so the copy mark tells whether
            // a value was replaced; if it was, scanning resumes after it.
            if (out.copied() > i) {
                i = out.copied();
                continue;
            }
        }
        ++i;
    }
    return out.finish();
}

// 8. \b(?=[A-Za-z0-9_\-]*[0-9])(?=[A-Za-z0-9_\-]*[A-Za-z])[A-Za-z0-9_\-]{24,} becomes
// "[masked]". Every match runs to the end of its run of such characters, so for each run
// the earliest word boundary that still leaves 24 characters, a digit and a letter
// before the run's end starts the match.
QString rewriteLongTokens(const QString &in)
{
    const auto isTokenChar = [](QChar c) { return isAsciiAlnum(c) || c == QLatin1Char('_') || c == QLatin1Char('-'); };
    Rewrite out(in);
    const qsizetype n = in.size();
    qsizetype i = 0;
    while (i < n) {
        if (!isTokenChar(in.at(i))) {
            ++i;
            continue;
        }
        const qsizetype runStart = i;
        qsizetype lastDigit = -1;
        qsizetype lastLetter = -1;
        while (i < n && isTokenChar(in.at(i))) {
            if (isAsciiDigit(in.at(i)))
                lastDigit = i;
            else if (isAsciiLetter(in.at(i)))
                lastLetter = i;
            ++i;
        }
        // A start at or before this limit still has a digit, a letter and 24 characters ahead of
        // it. For a run from 10 to 40 with its last digit at 35 and last letter at 39, it is
        // min(35, 39, 16) = 16. Without a digit or a letter it is -1, and with fewer than 24
        // characters it lies before the run, so the loop does not start.
        const qsizetype limit = std::min({lastDigit, lastLetter, i - 24});
        for (qsizetype s = runStart; s <= limit; ++s) {
            // The run's start need not be a boundary: after a space, a leading "-" is none, so the
            // match begins at the letter behind it and the hyphen stays.
            if (isBoundary(in, s)) {
                out.replace(s, i, kMasked);
                break;
            }
        }
    }
    return out.finish();
}

// 9. \d{7,} becomes "[number]"; any decimal digit counts, not only ASCII ones.
QString rewriteLongNumbers(const QString &in)
{
    Rewrite out(in);
    const qsizetype n = in.size();
    qsizetype i = 0;
    while (i < n) {
        if (!in.at(i).isDigit()) {
            ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < n && in.at(i).isDigit())
            ++i;
        // No word boundary is asked for, so digits inside a word count too: "id1234567x" becomes
        // "id[number]x", while six digits stay.
        if (i - start >= 7) {
            out.replace(start, i, u"[number]");
        }
    }
    return out.finish();
}

} // namespace

// Tells which quoted texts may stay readable. "not_found" passes; "timeout" fails for want of an
// underscore, and "_a", "a__b" and "a_" fail because each underscore must stand between two
// lower-case letters or digits.
bool CrashReportScrubber::isMachineReason(QStringView content)
{
    // [a-z][a-z0-9]*(?:_[a-z0-9]+)+
    const auto isLowerAlnum = [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || isAsciiDigit(c);
    };
    if (content.isEmpty() || !(content.front() >= QLatin1Char('a') && content.front() <= QLatin1Char('z')))
        return false;
    bool sawUnderscore = false;
    QChar previous;
    for (const QChar c : content) {
        if (c == QLatin1Char('_')) {
            if (previous == QLatin1Char('_'))
                return false;
            sawUnderscore = true;
        } else if (!isLowerAlnum(c)) {
            return false;
        }
        previous = c;
    }
    return sawUnderscore && previous != QLatin1Char('_');
}

QString CrashReportScrubber::maskHome(const QString &text)
{
    return rewriteHomeFolders(text);
}

QString CrashReportScrubber::scrub(const QString &text)
{
    // The order matters. URLs go before emails, so user info and host are not taken for an
    // address. Bearer goes before the key names: in "token: Bearer abc" the key-value rewrite
    // would mask only the word "Bearer" and leave "abc". Long tokens go before long numbers, which
    // would otherwise cut a token into pieces too short to match.
    QString out = rewriteStraightQuotes(text);
    out = rewriteCurlyQuotes(out);
    out = rewriteUrls(out);
    out = rewriteEmails(out);
    out = rewriteHomeFolders(out);
    out = rewriteBearer(out);
    out = rewriteKeyValueSecrets(out);
    out = rewriteLongTokens(out);
    return rewriteLongNumbers(out);
}

ReportBreadcrumb CrashReportScrubber::scrub(ReportBreadcrumb breadcrumb)
{
    if (breadcrumb.message)
        breadcrumb.message = scrub(*breadcrumb.message);
    // The attached data is dropped whole, not scrubbed entry by entry.
    breadcrumb.data = QJsonObject();
    return breadcrumb;
}

void CrashReportScrubber::maskHome(std::optional<ReportEvent::StackTrace> &stackTrace)
{
    // Changes the frames in place; a missing trace stays missing, and so do absent paths in a
    // frame.
    if (!stackTrace)
        return;
    for (ReportEvent::Frame &frame : stackTrace->frames) {
        if (frame.package)
            frame.package = maskHome(*frame.package);
        if (frame.fileName)
            frame.fileName = maskHome(*frame.fileName);
    }
}

ReportEvent CrashReportScrubber::scrub(ReportEvent event)
{
    if (event.message)
        event.message = ReportEvent::Message{scrub(event.message->formatted), std::nullopt, {}};
    for (ReportEvent::Exception &exception : event.exceptions) {
        if (exception.value)
            exception.value = scrub(*exception.value);
        maskHome(exception.stackTrace);
    }
    for (ReportEvent::Thread &thread : event.threads)
        maskHome(thread.stackTrace);
    maskHome(event.stackTrace);
    for (ReportEvent::DebugImage &image : event.debugImages) {
        if (image.codeFile)
            image.codeFile = maskHome(*image.codeFile);
    }
    if (event.breadcrumbs) {
        for (ReportBreadcrumb &breadcrumb : *event.breadcrumbs)
            breadcrumb = scrub(std::move(breadcrumb));
    }
    event.user.reset();
    event.serverName.reset();
    event.request.reset();
    event.extra.reset();
    const QString device = QStringLiteral("device");
    // The check keeps the insert below from adding a device entry to an event that had none.
    if (!event.contexts.isEmpty() && event.contexts.contains(device)) {
        // This is a copy, so it has to be inserted again once the name is removed. An entry that
        // is no object reads as an empty one and is replaced by it.
        QJsonObject deviceContext = event.contexts.value(device).toObject();
        deviceContext.remove(QStringLiteral("name"));
        event.contexts.insert(device, deviceContext);
    }
    return event;
}

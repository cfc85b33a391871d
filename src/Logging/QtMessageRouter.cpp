#include "Logging/QtMessageRouter.h"

#include "Logging/Logger.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {

QtMessageHandler g_previous = nullptr;
std::atomic<bool> g_installed{false};
Qt::HANDLE g_mainThread = nullptr;
// Set while a message is on its way through the logger on this thread: anything Qt
// prints meanwhile goes out directly, so the logger is never re-entered.
thread_local bool t_routing = false;

// Qt prints messages until the process has gone, also from the destructors of static
// objects after main() has returned. What the handler uses is therefore made once on the
// heap and never destroyed: a message at the very end is redacted like any other.
const QByteArray &ownCategory()
{
    static const QByteArray *const name =
        new QByteArray(QByteArray(Logger::kSubsystem) + '.' + QtMessageRouter::kComponent);
    return *name;
}

bool isOwnCategory(const char *category)
{
    static const std::size_t prefixLength = std::strlen(Logger::kSubsystem);
    return category && std::strncmp(category, Logger::kSubsystem, prefixLength) == 0 && category[prefixLength] == '.';
}

void passOn(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (g_previous) {
        g_previous(type, context, text);
        return;
    }
    const QByteArray line = qFormatLogMessage(type, context, text).toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stderr);
}

// Writes an already redacted message under our own category, past the logger.
void passOnRedacted(QtMsgType type, const LogMessage &message)
{
    const QMessageLogContext context(nullptr, 0, nullptr, ownCategory().constData());
    passOn(type, context, LogMessage::maskTokens(message.redacted()));
}

struct RoutingScope {
    RoutingScope() { t_routing = true; }
    ~RoutingScope() { t_routing = false; }
    RoutingScope(const RoutingScope &) = delete;
    RoutingScope &operator=(const RoutingScope &) = delete;
};

void logOnMainThread(QtMsgType type, const LogMessage &message)
{
    const RoutingScope scope;
    Logger &logger = Logger::shared();
    const QString component = QString::fromLatin1(QtMessageRouter::kComponent);
    switch (type) {
    case QtDebugMsg:
        logger.debug(component, message);
        break;
    case QtInfoMsg:
        logger.info(component, message);
        break;
    case QtWarningMsg:
        logger.warning(component, message);
        break;
    case QtCriticalMsg:
    case QtFatalMsg:
        logger.error(component, message);
        break;
    }
}

void route(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (isOwnCategory(context.category)) {
        passOn(type, context, text);
        return;
    }
    const QString category =
        context.category && *context.category ? QString::fromUtf8(context.category) : QStringLiteral("default");
    const LogMessage message = QtMessageRouter::toLogMessage(category, text);
    const bool onMainThread = QThread::currentThreadId() == g_mainThread;
    if (t_routing || (type == QtFatalMsg && !onMainThread)) {
        passOnRedacted(type, message);
        return;
    }
    if (onMainThread) {
        logOnMainThread(type, message);
        return;
    }
    // The logger belongs to the main thread.
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        passOnRedacted(type, message);
        return;
    }
    QMetaObject::invokeMethod(
        app, [type, message] { logOnMainThread(type, message); }, Qt::QueuedConnection);
}

void appendLiteral(std::vector<LogMessage::Segment> &out, const QString &text)
{
    if (!text.isEmpty())
        out.push_back({LogMessage::Segment::Kind::Literal, text, LogMessage::Privacy::Public});
}

void appendValue(std::vector<LogMessage::Segment> &out, const QString &text, LogMessage::Privacy privacy)
{
    if (!text.isEmpty())
        out.push_back({LogMessage::Segment::Kind::Value, text, privacy});
}

// scheme://host stays readable; user, port, path, query and fragment are private.
void appendUrl(std::vector<LogMessage::Segment> &out, const QString &url)
{
    const qsizetype schemeEnd = url.indexOf(QLatin1String("://")) + 3;
    qsizetype authorityEnd = schemeEnd;
    while (authorityEnd < url.size() && !QStringView(u"/?#").contains(url.at(authorityEnd)))
        ++authorityEnd;
    const QString authority = url.mid(schemeEnd, authorityEnd - schemeEnd);
    const qsizetype hostStart = authority.lastIndexOf(QLatin1Char('@')) + 1;
    qsizetype hostEnd = authority.size();
    if (authority.mid(hostStart).startsWith(QLatin1Char('['))) {
        const qsizetype close = authority.indexOf(QLatin1Char(']'), hostStart);
        if (close >= 0)
            hostEnd = close + 1;
    } else {
        const qsizetype colon = authority.indexOf(QLatin1Char(':'), hostStart);
        if (colon >= 0)
            hostEnd = colon;
    }
    appendValue(out, url.left(schemeEnd), LogMessage::Privacy::Public);
    appendValue(out, authority.left(hostStart), LogMessage::Privacy::Private);
    appendValue(out, authority.mid(hostStart, hostEnd - hostStart), LogMessage::Privacy::Public);
    appendValue(out, authority.mid(hostEnd) + url.mid(authorityEnd), LogMessage::Privacy::Private);
}

// Qt's messages about loading its plugins and reaching the platform ("Could not load the Qt
// platform plugin "xcb"", "Cannot load library /usr/lib/…") are what a user needs when the
// application cannot start at all; they name plugins and system files, not the user's data.
bool isAboutPluginsOrPlatforms(const QString &category, const QString &text)
{
    return category == QLatin1String("qt.qpa.plugin") || category.startsWith(QLatin1String("qt.core.plugin"))
        || category == QLatin1String("qt.core.library")
        || (category == QLatin1String("default") && text.contains(QLatin1String("platform plugin")));
}

// A plugin's or platform's name ("xcb", "wayland-egl", "libqxcb.so").
bool isPlainName(const QString &value)
{
    static const QRegularExpression &name = *new QRegularExpression(QStringLiteral(R"(^[A-Za-z0-9_.+\-]{1,64}$)"));
    return name.match(value).hasMatch();
}

// A path of the system's, not of a person's: under the folders where the system and packaged
// programs keep their files (an AppImage's among them). Anything else may name someone
// (/media/ann/…, /tmp/ann-build/…, a home folder anywhere).
bool isSystemPath(const QString &value)
{
    static const QStringList &systemFolders =
        *new QStringList{QStringLiteral("/usr/"),       QStringLiteral("/lib/"),       QStringLiteral("/lib32/"),
                         QStringLiteral("/lib64/"),     QStringLiteral("/libx32/"),    QStringLiteral("/opt/"),
                         QStringLiteral("/etc/"),       QStringLiteral("/snap/"),      QStringLiteral("/app/"),
                         QStringLiteral("/nix/store/"), QStringLiteral("/gnu/store/"), QStringLiteral("/tmp/.mount_")};
    if (value.contains(QLatin1String("/..")) || value.contains(QLatin1String("/./")))
        return false;
    for (const QString &folder : systemFolders)
        if (value.startsWith(folder))
            return true;
    return false;
}

} // namespace

void QtMessageRouter::install()
{
    if (g_installed.exchange(true))
        return;
    g_mainThread = QThread::currentThreadId();
    g_previous = qInstallMessageHandler(route);
}

void QtMessageRouter::uninstall()
{
    if (!g_installed.exchange(false))
        return;
    qInstallMessageHandler(g_previous);
    g_previous = nullptr;
}

bool QtMessageRouter::isHandling()
{
    return t_routing;
}

void QtMessageRouter::writeBelow(QtMsgType type, const char *category, const QString &text)
{
    const QMessageLogContext context(nullptr, 0, nullptr, category);
    passOn(type, context, text);
}

LogMessage QtMessageRouter::toLogMessage(const QString &category, const QString &text)
{
    // What in Qt's messages may carry a person's data or a secret, leftmost first:
    // quoted values (QDebug quotes every string it prints), web addresses, mail
    // addresses, bearer credentials, file paths and bare query strings. Never destroyed,
    // like everything the handler uses (see ownCategory()).
    static const QRegularExpression &sensitive = *new QRegularExpression(
        QStringLiteral(R"((?<quoted>"(?:[^"\\]|\\.)*"))"
                       R"(|(?<url>\b[A-Za-z][A-Za-z0-9+.\-]*://[^\s"'<>]*))"
                       R"(|(?<mail>[^\s"'<>()\[\]@,;:]+@[^\s"'<>()\[\]@,;:]+\.[^\s"'<>()\[\]@,;:]+))"
                       R"(|(?<bearer>(?i:bearer)\s+)(?<credential>\S+))"
                       R"(|(?<path>(?<![^\s(\[=:,'])(?:~|\.{1,2})?/[^\s"'<>,;)\]]+))"
                       R"(|(?<query>(?<![^\s(\[=:,])\?[^\s"'<>]*=[^\s"'<>]*))"));
    static const QRegularExpression &wholeUrl =
        *new QRegularExpression(QStringLiteral(R"(^[A-Za-z][A-Za-z0-9+.\-]*://[^\s"'<>]*$)"));

    std::vector<LogMessage::Segment> segments;
    segments.push_back({LogMessage::Segment::Kind::Value, category, LogMessage::Privacy::Public});
    appendLiteral(segments, QStringLiteral(": "));

    const bool shownWhole = isAboutPluginsOrPlatforms(category, text);
    const auto publicHere = [shownWhole](const QString &value) {
        return shownWhole && (value.isEmpty() || isPlainName(value) || isSystemPath(value));
    };

    qsizetype at = 0;
    auto matches = sensitive.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        appendLiteral(segments, text.mid(at, match.capturedStart() - at));
        at = match.capturedEnd();
        if (match.hasCaptured(u"quoted")) {
            const QString inner = match.captured(u"quoted").mid(1).chopped(1);
            appendLiteral(segments, QStringLiteral("\""));
            if (wholeUrl.match(inner).hasMatch())
                appendUrl(segments, inner);
            else
                appendValue(segments, inner,
                            publicHere(inner) ? LogMessage::Privacy::Public : LogMessage::Privacy::Private);
            appendLiteral(segments, QStringLiteral("\""));
        } else if (match.hasCaptured(u"url")) {
            appendUrl(segments, match.captured(u"url"));
        } else if (match.hasCaptured(u"bearer")) {
            appendLiteral(segments, match.captured(u"bearer"));
            appendValue(segments, match.captured(u"credential"), LogMessage::Privacy::Private);
        } else if (match.hasCaptured(u"path") && publicHere(match.captured(u"path"))) {
            appendValue(segments, match.captured(), LogMessage::Privacy::Public);
        } else {
            appendValue(segments, match.captured(), LogMessage::Privacy::Private);
        }
    }
    appendLiteral(segments, text.mid(at));

    return LogMessage(std::move(segments));
}

#include "UI/WebShell/Window/WebShellWindowProcess.h"

#include "Config/AppConfig.h"
#include "Logging/Logger.h"
#include "Logging/QtMessageRouter.h"
#include "Networking/AccountApi/WebSessionCodeClient.h"
#include "Platform/CancelledError.h"
#include "Platform/ChildProgramEnd.h"
#include "Platform/Desktop/ColorSchemePortal.h"
#include "Settings/UserDefaults.h"
#include "UI/Theme/ThemeFollower.h"
#include "UI/Theme/WindowSetup.h"
#include "UI/WebShell/Protocol/WebShellProcessProtocol.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

namespace Protocol = WebShellProcessProtocol;

namespace {

constexpr const char *kWindowProcessComponent = "web-shell";

} // namespace

WebShellWindowProcess::WebShellWindowProcess(int input, int output, UserDefaults &frames, QObject *parent)
    : QObject(parent)
    , m_frames(frames)
    , m_channel(Protocol::framing(), input, output)
{
    connect(&m_channel, &PipeChannel::received, this, &WebShellWindowProcess::read);
    connect(&m_channel, &PipeChannel::closed, this, &WebShellWindowProcess::closed);
}

WebShellWindowProcess::~WebShellWindowProcess()
{
    // A hand-off still waiting for its token goes on (without one) once this has gone, and
    // finds its window gone.
    for (const auto &[id, answer] : m_tokenAnswers)
        answer.fail(CancelledError(QStringLiteral("the window's process is ending")));
}

int WebShellWindowProcess::main(int argc, char *argv[])
{
    // The channel to the application is the standard output this process was started with;
    // everything else written there from now on (the web engine's own lines) goes to
    // standard error. The helper processes of the web engine do not inherit the channel.
    const int output = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    ::fcntl(STDIN_FILENO, F_SETFD, FD_CLOEXEC);
    if (!ChildProgramEnd::watch("The web window's program did not end in time; leaving without tearing down\n"))
        return 0;

    QtMessageRouter::install();
    WebShellWindowController::prepareApplication();
    QApplication app(argc, argv);
    // Named as the application is: the desktop groups the window with it, and the settings
    // folder is the same.
    AppConfig::applyIdentity();
    QApplication::setQuitOnLastWindowClosed(false);
    Logger::shared().configure(Logger::parseDebugFlag(app.arguments()));
    // Its views draw their text, show the icon and speak as the application's do.
    WindowSetup::configure();

    ColorSchemePortal colorScheme;
    ThemeFollower themeFollower(colorScheme);
    themeFollower.applyAtLaunch();
    colorScheme.start();

    // The window's frame is kept in a file of its own: the application writes its settings
    // file from its own copy, which would overwrite a frame written beside it from here.
    UserDefaults frames(QFileInfo(UserDefaults::standardFilePath()).dir().filePath(QStringLiteral("web-window.json")));
    WebShellWindowProcess process(STDIN_FILENO, output, frames);
    ChildProgramEnd::onEnd(&process, kWindowProcessComponent, [&process] { process.end(); });
    // However it ends, what follows (the web engine's shutdown) has its few seconds.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { ChildProgramEnd::began(); });
    const int status = QApplication::exec();
    frames.sync();
    return status;
}

void WebShellWindowProcess::read(const QByteArray &body)
{
    if (const std::optional<QJsonObject> message = Protocol::decode(body))
        received(*message);
    else
        refuse(QStringLiteral("it said what cannot be read"));
}

void WebShellWindowProcess::closed(PipeFraming::Fault fault)
{
    // The application has gone, closed our input to end us, or is not of this build.
    if (fault != PipeFraming::Fault::None) {
        refuse(m_channel.faultText());
        return;
    }
    end();
}

void WebShellWindowProcess::end()
{
    // From here on the end has its few seconds: the window's own teardown may hang on a
    // display that no longer answers.
    ChildProgramEnd::began();
    // The window keeps its frame as it closes.
    if (m_controller)
        m_controller->closeWindow();
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
}

void WebShellWindowProcess::refuse(const QString &why)
{
    Logger::shared().error(kWindowProcessComponent, {"The application cannot be talked to: ", pub(why), "; ending"});
    ChildProgramEnd::began();
    m_channel.stop();
    if (m_controller)
        m_controller->closeWindow();
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(1); });
}

void WebShellWindowProcess::received(const QJsonObject &message)
{
    const QString kind = Protocol::kind(message);
    if (kind == QLatin1String(Protocol::kShow)) {
        if (m_closed)
            return;
        std::optional<QString> returnTo;
        if (message.contains(QStringLiteral("returnTo")))
            returnTo = message.value(QStringLiteral("returnTo")).toString();
        if (!m_controller) {
            QPointer<WebShellWindowProcess> self(this);
            WebShellHandoff handoff(WebSessionCodeClient(AppConfig::serverURL()),
                                    [self]() -> QCoro::Task<std::optional<QString>> { return requestToken(self); });
            WebShellWindowController::Options options;
            options.frameStore = &m_frames;
            options.signIn = [self] {
                if (self)
                    self->send(Protocol::encode(QString::fromLatin1(Protocol::kSignIn)));
            };
            options.signOut = [self] {
                if (self)
                    self->send(Protocol::encode(QString::fromLatin1(Protocol::kSignOut)));
            };
            options.setActivationPolicy = [self](ActivationPolicy::Policy policy) {
                if (!self || !self->m_controller)
                    return;
                if (policy == ActivationPolicy::Policy::Accessory) {
                    self->windowGone();
                } else if (WebShellWindow *window = self->m_controller->window()) {
                    window->raise();
                    window->activateWindow();
                }
            };
            m_controller = std::make_unique<WebShellWindowController>(
                std::move(handoff), WebShellPolicy(AppConfig::serverURL()), std::move(options));
        }
        m_controller->show(returnTo);
        send(Protocol::encode(QString::fromLatin1(Protocol::kShown)));
    } else if (kind == QLatin1String(Protocol::kClose)) {
        // The window goes, and the process with it.
        if (m_controller) {
            ChildProgramEnd::began();
            m_controller->closeWindow();
        }
    } else if (kind == QLatin1String(Protocol::kToken)) {
        const qint64 id = message.value(QStringLiteral("id")).toInteger();
        const auto waiting = m_tokenAnswers.find(id);
        if (waiting == m_tokenAnswers.end()) {
            // Answered already, given up on, or never asked for.
            Logger::shared().debug(kWindowProcessComponent,
                                   {"A token nobody waits for was dropped (request ", pub(id), ")"});
            return;
        }
        const QJsonValue token = message.value(QStringLiteral("token"));
        waiting->second.complete(token.isString() ? std::optional(token.toString()) : std::nullopt);
        m_tokenAnswers.erase(waiting);
    }
}

void WebShellWindowProcess::windowGone()
{
    if (m_closed)
        return;
    m_closed = true;
    ChildProgramEnd::began();
    // On the next turn: after what the closing itself sends (a sign-in), and after the
    // window's own teardown. The application is told before the web engine shuts down, so
    // an opening from then on starts another process instead of reaching this one.
    QTimer::singleShot(0, this, [this] {
        // An application that closed the channel (it quit, or let this program go) is not
        // there to be told.
        if (m_channel.canSend())
            send(Protocol::encode(QString::fromLatin1(Protocol::kClosed)));
        QCoreApplication::quit();
    });
}

QCoro::Task<std::optional<QString>> WebShellWindowProcess::requestToken(QPointer<WebShellWindowProcess> self)
{
    if (!self)
        co_return std::nullopt;
    const qint64 id = ++self->m_lastTokenRequest;
    // Settled by received(), once, however often and in whatever order answers come; this
    // step resumes on a later turn than the answer's.
    const Completion<std::optional<QString>> answer;
    self->m_tokenAnswers.emplace(id, answer);
    self->send(Protocol::encode(QString::fromLatin1(Protocol::kTokenRequest), {{QStringLiteral("id"), id}}));
    try {
        co_return co_await answer.wait(kTokenWait, nullptr);
    } catch (const CancelledError &) {
        // Timed out, or the process is ending (see the destructor).
    }
    if (!self)
        co_return std::nullopt;
    self->m_tokenAnswers.erase(id);
    Logger::shared().error(kWindowProcessComponent, "The application did not answer the token request");
    co_return std::nullopt;
}

void WebShellWindowProcess::send(const QByteArray &body)
{
    if (!m_channel.send(body))
        Logger::shared().error(kWindowProcessComponent, "A message to the application was not sent");
}

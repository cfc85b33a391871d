#include "UI/WebShell/WebShellProcess.h"

#include "Config/Companions.h"
#include "Logging/Logger.h"
#include "Platform/ChildProgram.h"
#include "Platform/Spawn.h"
#include "UI/WebShell/Protocol/WebShellProcessProtocol.h"

#include <QJsonObject>

#include <chrono>
#include <utility>

namespace {

constexpr const char *kWebShellProcessComponent = "web-shell";
// How long an application that quits waits for the window's process to end.
constexpr std::chrono::milliseconds kQuitWait = std::chrono::seconds(3);
// How long a program ended for not being talked to has after its termination.
constexpr std::chrono::milliseconds kBrokenEndWait = std::chrono::seconds(2);

} // namespace

namespace Protocol = WebShellProcessProtocol;

WebShellProcess::WebShellProcess(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
    if (m_options.program.isEmpty())
        m_options.program = Companions::webWindowProgram();
}

WebShellProcess::~WebShellProcess()
{
    // Every process still here: the open window's, and those shutting down after their
    // window closed. Without its input a process closes its window and ends.
    const QList<QProcess *> processes = findChildren<QProcess *>(Qt::FindDirectChildrenOnly);
    for (QProcess *process : processes) {
        process->disconnect(this);
        delete process->findChild<PipeChannel *>();
    }
    for (QProcess *process : processes)
        reap(process);
}

void WebShellProcess::reap(QProcess *process)
{
    ChildProgram::resume(process);
    if (process->state() != QProcess::NotRunning && !process->waitForFinished(int(kQuitWait.count()))) {
        process->kill();
        process->waitForFinished(int(kQuitWait.count()));
    }
}

void WebShellProcess::show(std::optional<QString> returnTo)
{
    if (!m_process)
        start();
    if (!m_process)
        return;
    QJsonObject fields;
    if (returnTo)
        fields.insert(QStringLiteral("returnTo"), *returnTo);
    send(Protocol::encode(QString::fromLatin1(Protocol::kShow), fields));
    if (m_channel && m_channel->canSend())
        m_showsOwed.push_back(m_channel->expect(QStringLiteral("answer \"show\""), m_options.answerWait));
    ++m_showsSent;
    m_lastReturnTo = std::move(returnTo);
}

void WebShellProcess::closeWindow()
{
    // A close sent after a show undoes it: nothing reopens once the window has gone.
    m_showsBeforeClose = m_showsSent;
    if (m_process)
        send(Protocol::encode(QString::fromLatin1(Protocol::kClose)));
}

void WebShellProcess::start()
{
    if (m_options.program.isEmpty()) {
        Logger::shared().error(kWebShellProcessComponent, "The web window's program is not installed");
        return;
    }
    auto *process = new QProcess(this);
    m_process = process;
    m_showsSent = 0;
    m_showsTaken = 0;
    m_showsBeforeClose = 0;
    m_showsOwed.clear();
    process->setProgram(m_options.program);
    connect(process, &QProcess::finished, this, [this, process] {
        if (process->exitStatus() == QProcess::CrashExit || process->exitCode() != 0)
            Logger::shared().error(kWebShellProcessComponent,
                                   {"The web window's process ended abnormally: ",
                                    pub(QStringLiteral("status %1").arg(process->exitCode()))});
        process->deleteLater();
        if (process == m_process)
            release();
    });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        Logger::shared().error(kWebShellProcessComponent,
                               {"The web window's program did not start: ", priv(process->errorString())});
        process->deleteLater();
        if (process == m_process)
            release();
    });
    Logger::shared().info(kWebShellProcessComponent, "Starting the web window's process");
    // Its log lines go where ours go. Messages wait in the channel until the program reads
    // them; the hello goes first.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_channel = PipeChannel::start(Protocol::framing(m_options.build), process);
    if (!m_channel) {
        Logger::shared().error(kWebShellProcessComponent, "No channel to the web window's program could be made");
        process->deleteLater();
        release();
        return;
    }
    connect(m_channel, &PipeChannel::received, this, &WebShellProcess::read);
    connect(m_channel, &PipeChannel::closed, this, &WebShellProcess::closed);
    m_channel->expectHello(m_options.helloWait);
}

void WebShellProcess::release()
{
    // A process whose window closed is left to end on its own (it stays our child until
    // then, and is deleted once it has); nothing more is sent to it or read from it.
    if (PipeChannel *channel = m_channel) {
        channel->stop();
        disconnect(channel, nullptr, this, nullptr);
    }
    m_channel = nullptr;
    m_process = nullptr;
    emit ended();
}

void WebShellProcess::read(const QByteArray &body)
{
    if (const std::optional<QJsonObject> message = Protocol::decode(body))
        received(*message);
    else
        refuse(QStringLiteral("it sent a message that is not one of the protocol's"));
}

void WebShellProcess::closed(PipeFraming::Fault fault)
{
    // A program that closed the channel is ending: its process says when it has.
    if (fault != PipeFraming::Fault::None && m_channel)
        refuse(m_channel->faultText());
}

void WebShellProcess::refuse(const QString &why)
{
    if (!m_process)
        return;
    Logger::shared().error(kWebShellProcessComponent,
                           {"The web window's program cannot be talked to: ", pub(why), "; ending it"});
    m_process->disconnect(this);
    ChildProgram::end(m_process, kBrokenEndWait, QString::fromLatin1(kWebShellProcessComponent),
                      QStringLiteral("The web window's program"));
    release();
}

void WebShellProcess::received(const QJsonObject &message)
{
    const QString kind = Protocol::kind(message);
    if (kind == QLatin1String(Protocol::kTokenRequest)) {
        spawn(QStringLiteral("web window token"),
              answerToken(QPointer<WebShellProcess>(this), m_process, message.value(QStringLiteral("id")).toInteger()));
    } else if (kind == QLatin1String(Protocol::kSignIn)) {
        if (m_options.signIn)
            m_options.signIn();
    } else if (kind == QLatin1String(Protocol::kSignOut)) {
        if (m_options.signOut)
            m_options.signOut();
    } else if (kind == QLatin1String(Protocol::kShown)) {
        ++m_showsTaken;
        if (!m_showsOwed.empty() && m_channel)
            m_channel->settle(m_showsOwed.front());
        if (!m_showsOwed.empty())
            m_showsOwed.pop_front();
    } else if (kind == QLatin1String(Protocol::kClosed)) {
        const bool untaken = m_showsTaken < m_showsSent && m_showsBeforeClose < m_showsSent;
        const QPointer<WebShellProcess> self(this);
        release();
        if (untaken && self)
            show(m_lastReturnTo);
    }
}

QCoro::Task<> WebShellProcess::answerToken(QPointer<WebShellProcess> self, QPointer<QProcess> process, qint64 id)
{
    if (!self || !self->m_options.token)
        co_return;
    const std::optional<QString> token = co_await self->m_options.token();
    // A process that ended meanwhile is not answered, nor its successor in its place.
    if (!self || !process || process != self->m_process)
        co_return;
    QJsonObject fields{{QStringLiteral("id"), id}};
    if (token)
        fields.insert(QStringLiteral("token"), *token);
    self->send(Protocol::encode(QString::fromLatin1(Protocol::kToken), fields));
}

void WebShellProcess::send(const QByteArray &body)
{
    // To a program that has gone nothing is sent: its end is reported on its own.
    if (m_channel && m_channel->canSend() && !m_channel->send(body) && m_channel->canSend())
        Logger::shared().error(kWebShellProcessComponent,
                               "A message too long for the web window's program was not sent");
}

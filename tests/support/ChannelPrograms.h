#pragma once

// Programs at the other end of the application's channel (Platform/PipeChannel.h), for the
// tests of the programs the application starts.

#include "Platform/PipeChannel.h"
#include "support/ProcessTable.h"
#include "support/WaitUntil.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <csignal>
#include <sys/types.h>

// How a stand-in program takes what it is sent.
enum class StandInReads {
    // It reads everything and ends at the end of its input, as a program let go does.
    ToTheEnd,
    // It reads nothing, and waits to be ended.
    Nothing,
};

// A stand-in for a program the application starts: a shell script in `folder` that writes
// `said` (any bytes) on its standard output, then reads as `reads` says, and says nothing
// more. Answers its path.
inline QString standInProgram(const QString &folder, const QByteArray &said,
                              const QString &name = QStringLiteral("stand-in"),
                              StandInReads reads = StandInReads::ToTheEnd)
{
    QString escaped;
    for (const char byte : said)
        escaped += QStringLiteral("\\%1").arg(uint(uchar(byte)), 3, 8, QLatin1Char('0'));
    const QString path = folder + QLatin1Char('/') + name;
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly))
        return {};
    script.write("#!/bin/sh\nprintf '" + escaped.toLatin1() + "'\n"
                 + (reads == StandInReads::ToTheEnd ? "exec cat > /dev/null\n" : "exec sleep 30\n"));
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// Puts `program` at `path` (a link to it), in place of what was there, as an update puts
// another program where the application starts it from.
inline bool placeProgram(const QString &program, const QString &path)
{
    QFile::remove(path);
    return QFile::link(program, path);
}

// Kills process `pid` at the end of the scope, should it still run: a stopped program left
// behind by a failed test would hold the test's output open.
struct KilledAtTheEnd {
    qint64 pid;
    ~KilledAtTheEnd()
    {
        if (ProcessTable::isRunning(pid))
            ::kill(pid_t(pid), SIGKILL);
    }
};

// The text of the file at `path` (what a program wrote there), or empty.
inline QString textOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// How a program ended, and what it wrote on its standard error.
struct ProgramEnd {
    bool ended = false;
    QProcess::ExitStatus status = QProcess::CrashExit;
    int exitCode = -1;
    QString log;
};

// Starts `program` as the application does, with `framing` for the application's side, sends
// `message` after the hello and waits for the program to end on its own.
inline ProgramEnd runToItsEnd(const QString &program, PipeFraming framing, const QByteArray &message,
                              std::chrono::milliseconds wait = kWaitLimit)
{
    QTemporaryDir folder;
    QProcess process;
    process.setProgram(program);
    process.setStandardErrorFile(folder.filePath(QStringLiteral("log")));
    PipeChannel *channel = PipeChannel::start(std::move(framing), &process);
    ProgramEnd end;
    if (!channel)
        return end;
    channel->send(message);
    end.ended = waitUntil([&] { return process.state() == QProcess::NotRunning; }, wait);
    end.status = process.exitStatus();
    end.exitCode = process.exitCode();
    end.log = textOf(folder.filePath(QStringLiteral("log")));
    return end;
}

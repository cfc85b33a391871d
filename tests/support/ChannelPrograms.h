#pragma once

// Programs at the other end of the application's channel (Platform/PipeChannel.h), for the
// tests of the programs the application starts.

#include "Platform/PipeChannel.h"
#include "support/WaitUntil.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A stand-in for a program the application starts: a shell script in `folder` that writes
// `said` (any bytes) on its standard output, then waits to be ended. Answers its path.
inline QString standInProgram(const QString &folder, const QByteArray &said)
{
    QString escaped;
    for (const char byte : said)
        escaped += QStringLiteral("\\%1").arg(uint(uchar(byte)), 3, 8, QLatin1Char('0'));
    const QString path = folder + QStringLiteral("/stand-in");
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly))
        return {};
    script.write("#!/bin/sh\nprintf '" + escaped.toLatin1() + "'\nexec sleep 30\n");
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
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
    QFile log(folder.filePath(QStringLiteral("log")));
    if (log.open(QIODevice::ReadOnly))
        end.log = QString::fromUtf8(log.readAll());
    return end;
}

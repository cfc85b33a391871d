#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// How the application and a program it starts (the web window's, the video program's) talk
// over the program's standard input and output: a message is four bytes of length
// (big-endian) and that many bytes, no longer than its protocol's bound, which each protocol
// states once. Each side's first message is its hello, "hello <protocol> <build>", and each
// side reads nothing of the other's before that other's hello names the same protocol and
// build: an update may replace the files while the application runs, and an application and a
// program of different builds would otherwise read each other's messages by chance. A message
// beyond the bound, or a first message that is not that hello, ends the reading.
//
// One object serves one stream: it frames what its side sends and takes in what the other
// side sends.
class PipeFraming {
public:
    // Why the reading ended (the last two are the channel's, PipeChannel).
    enum class Fault {
        None,
        // A length beyond the bound: the stream is not one of this protocol's.
        TooLong,
        // The first message was not a hello of this protocol.
        NotHello,
        // The hello named another build.
        OtherBuild,
        // It did not say its hello, or an answer it owed, within the time it had.
        Overdue,
        // It did not read: what waited for it grew past the channel's bound.
        Unread,
    };

    // `build` is what this side says it is and expects of the other (default: thisBuild()).
    PipeFraming(QByteArray protocol, quint32 maxMessageBytes, QByteArray build = thisBuild());

    // This build as hellos name it: the version and the build number, both set for every
    // build that is handed out (a newer version for each update, a new number for each
    // build of it), and compiled into every program of one build alike.
    static QByteArray thisBuild();

    quint32 maxMessageBytes() const { return m_maxMessageBytes; }
    // The first bytes this side writes: its hello, framed.
    QByteArray hello() const;
    // `body` framed; empty for a body beyond the bound, which the other side would refuse
    // (such a message is not sent).
    QByteArray frame(const QByteArray &body) const;

    // Takes the bytes that came and answers the messages they complete, in order, the hello
    // aside. After a fault nothing more is taken: the messages before it are answered.
    // A last message that `bytes` ends with keeps its bytes, without a copy, when they are
    // handed over (moved) and nothing else holds them.
    std::vector<QByteArray> read(QByteArray bytes);
    Fault fault() const { return m_fault; }
    // Whether the other side's hello has come, and was this side's.
    bool greeted() const { return m_greeted; }
    // What the fault says of the other side, for a log line ("it is another build, ...").
    QString faultText() const;

private:
    // Checks the other side's hello; sets the fault when it is not this side's.
    void greet(const QByteArray &body);

    QByteArray m_protocol;
    quint32 m_maxMessageBytes;
    QByteArray m_build;
    QByteArray m_buffer;
    bool m_greeted = false;
    Fault m_fault = Fault::None;
    // The build the other side's hello named, when it named another.
    QByteArray m_otherBuild;
};

/*
 * Makes the chosen kind of entry at a path and notes whether that worked; an unknown kind makes
 * nothing and leaves isMade() false.
 */
#include "support/NotAFile.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <cstring>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

NotAFile::NotAFile(const QString &path, const QString &kind)
{
    const QByteArray name = QFile::encodeName(path);
    if (kind == QLatin1String("fifo")) {
        m_made = ::mkfifo(name.constData(), 0600) == 0;
    } else if (kind == QLatin1String("zero")) {
        m_made = QFile::link(QStringLiteral("/dev/zero"), path);
    } else if (kind == QLatin1String("folder")) {
        m_made = QDir().mkdir(path);
    } else if (kind == QLatin1String("socket")) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The path must leave room for a terminating zero, which the zeroed address supplies: with
        // a sun_path of 108 bytes, 107 is the longest that fits.
        if (std::size_t(name.size()) >= sizeof address.sun_path)
            return;
        std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
        m_socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // The descriptor is kept even if bind or listen fails, and the destructor closes it.
        m_made = m_socket >= 0 && ::bind(m_socket, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0
            && ::listen(m_socket, 1) == 0;
    }
}

NotAFile::~NotAFile()
{
    // Only the descriptor is closed; the entry at the path stays for the owner of the folder to
    // remove.
    if (m_socket >= 0)
        ::close(m_socket);
}

void NotAFile::addRows()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("why");
    QTest::newRow("FIFO") << "fifo"
                          << "not a regular file";
    QTest::newRow("link to /dev/zero") << "zero"
                                       << "not a regular file";
    QTest::newRow("folder") << "folder"
                            << "not a regular file";
    // The reason differs because open() itself fails on a socket, before a reader can ask what
    // kind of file it has.
    QTest::newRow("socket") << "socket"
                            << "cannot be opened";
}

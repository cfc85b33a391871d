#pragma once

#include <QString>

// Something that is no regular file, put where a file of ours is read back: "fifo" (no
// program writes into it), "zero" (a link to /dev/zero), "folder", or "socket" (listening
// for as long as this object lives).
class NotAFile {
public:
    NotAFile(const QString &path, const QString &kind);
    ~NotAFile();
    NotAFile(const NotAFile &) = delete;
    NotAFile &operator=(const NotAFile &) = delete;

    bool isMade() const { return m_made; }

    // A data table of every kind: the columns "kind" and "why", the reason a reader of ours
    // (RegularFile) gives when it refuses it.
    static void addRows();

private:
    int m_socket = -1;
    bool m_made = false;
};

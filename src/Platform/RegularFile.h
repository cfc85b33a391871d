#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include <sys/stat.h>

// A file the application writes itself, opened to be read back from a path where something
// else may stand by then. The open never waits (a FIFO would hold it until a writer came) and
// only a regular file is taken, also behind a link; a device such as /dev/zero never ends. The
// type and size are those of the opened descriptor, so nothing put at the path after a look
// passes for a file, and the reading stops past the limit should the file grow meanwhile.
//
// For a reader that looks at the opened file before it reads it (has it changed since the last
// reading, is it private); RegularFileRead reads one in a single call.
class RegularFile {
public:
    enum class Refusal {
        None,
        // Something stands at the path that could not be opened for reading: a socket (ENXIO),
        // a file without the rights to read it, or no descriptor was left (error()).
        CannotOpen,
        // Opened, but not a regular file: a FIFO, a device, a folder.
        NotRegular,
        // Larger than the limit of readAll().
        TooLarge,
        // Reading it failed (error()).
        CannotRead,
    };

    explicit RegularFile(const QString &path);
    ~RegularFile();
    RegularFile(const RegularFile &) = delete;
    RegularFile &operator=(const RegularFile &) = delete;

    // Nothing is at the path, or a folder on the way is none.
    bool isMissing() const { return m_missing; }
    Refusal refusal() const { return m_refusal; }
    // The refusal in words, for a log line.
    const char *refusalText() const;
    // The system's errno behind CannotOpen and CannotRead; 0 otherwise.
    int error() const { return m_error; }

    // While it is an opened regular file: its descriptor and what fstat() said of it.
    int descriptor() const { return m_fd; }
    const struct stat &status() const { return m_status; }

    // The whole file from where the descriptor stands; none, with a refusal, when it holds
    // more than `limit` bytes or cannot be read.
    std::optional<QByteArray> readAll(qsizetype limit);

private:
    void refuse(Refusal refusal, int error = 0);

    int m_fd = -1;
    struct stat m_status { };
    bool m_missing = false;
    Refusal m_refusal = Refusal::None;
    int m_error = 0;
};

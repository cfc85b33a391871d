#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// A file the application writes itself and reads back at its start, on the main thread, from a
// path where something else may stand by then. Only a regular file (also behind a link, as the
// settings' file may be) no larger than the writer makes is read: a FIFO would hold the open
// until a writer came, and a device such as /dev/zero never ends. The type and size are those
// of the opened descriptor, so nothing put at the path after a look passes for a file, and the
// reading stops past the limit should the file grow meanwhile.
struct RegularFileRead {
    // Nothing is at the path.
    bool missing = false;
    // The whole file; none when it was not taken, for `refusal`.
    std::optional<QByteArray> bytes;
    // Why it was not taken, for a log line.
    const char *refusal = "";

    static RegularFileRead of(const QString &path, qsizetype limit);
};

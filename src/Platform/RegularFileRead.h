#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// A file the application writes itself and reads back at its start, read whole in one call
// (see RegularFile): only a regular file, also behind a link, no larger than the writer makes.
struct RegularFileRead {
    // Nothing is at the path.
    bool missing = false;
    // The whole file; none when it was not taken, for `refusal`.
    std::optional<QByteArray> bytes;
    // Why it was not taken, for a log line.
    const char *refusal = "";

    static RegularFileRead of(const QString &path, qsizetype limit);
};

#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

// Durable whole-file replacement: the bytes go to a new file beside the target (mode
// 0600 whatever the umask), are flushed to disk, renamed over the target, and the folder
// is flushed, so a crash or power cut leaves the old or the new file, never a torn one.
class FileReplacement {
public:
    FileReplacement() = delete;

    // The step that failed and its errno. On a failure before the rename the old file is
    // untouched and the new copy removed.
    struct Failure {
        QString step;
        int error = 0;
    };

    // Infix of the new copies' names: "<file>.tmp.XXXXXX".
    static constexpr const char *kTemporaryInfix = ".tmp.";

    // `mode`: the new file's permission bits instead of 0600.
    static std::optional<Failure> replace(const QString &path, QByteArrayView bytes,
                                          std::optional<unsigned> mode = std::nullopt);

    // Removes the copies a writer killed before its rename left beside path; answers
    // their paths. Only safe while no other writer of path can be between its steps.
    static QStringList removeLeftoverCopies(const QString &path);
};

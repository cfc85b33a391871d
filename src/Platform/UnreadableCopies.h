#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

// Files of ours that could not be read still hold what the user had: before anything
// replaces one, it is kept beside its place as "<file>.unreadable", then ".unreadable.1",
// ".unreadable.2" … Each new copy takes the number after the highest that anything stands at
// (a file, a folder, a link, a FIFO), so the numbers run from oldest to newest even after old
// copies went, and a copy never replaces what stands at a name. Only the newest kKept stay; a
// folder kept aside (one stood at the file's place) stays whole, as does anything in it.
//
// A copy's number is written in plain decimal digits and goes up to kLastNumber; a name with a
// number written otherwise ("+1", "01") or beyond it was not given by this class and is left
// alone, neither counted nor removed. Once something stands at kLastNumber no copy is made.
class UnreadableCopies {
public:
    UnreadableCopies() = delete;

    static constexpr const char *kSuffix = ".unreadable";
    static constexpr int kKept = 3;
    // One copy for every unreadable file in a lifetime of starts leaves the numbers far below
    // it; a name beyond was put there by hand.
    static constexpr qint64 kLastNumber = 999'999'999;

    // Renames what stands at `path` to the next copy's name; answers that name, nothing when
    // the rename failed.
    static std::optional<QString> moveAside(const QString &path);
    // Writes `bytes` (from wherever they were read) as the next copy of `path`, owner-only
    // and whole; answers its name, nothing when it could not be written.
    static std::optional<QString> writeAside(const QString &path, QByteArrayView bytes);
    // Removes every copy of `path` but folders; false when one is still there.
    static bool removeAll(const QString &path);

    // Nothing stands at `path`, not even a link that leads nowhere. A writer that held back
    // because what stood there could not be kept aside has nothing left to keep once it went.
    static bool isVacant(const QString &path);
};

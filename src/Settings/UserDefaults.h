#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <chrono>
#include <memory>
#include <optional>

// A typed key-value store for the user's defaults, kept as a JSON file. Unlike QSettings'
// INI storage it hands back the types it was given: flags, 64-bit integers, doubles (1.0
// stays a double), texts, byte arrays, lists and nested maps.
//
// Values are held in a canonical form: every integer type becomes qint64 (an unsigned
// value beyond its range stays quint64), float becomes double, QStringList becomes a
// QVariantList of texts and QVariantHash a QVariantMap. A value reads back the same
// before and after a round trip through the file.
//
// On disk the file is one JSON object of keys. JSON's own types carry flags, integers,
// doubles (always written with a fraction or exponent), texts, lists and maps; three
// one-member marker objects carry the rest: {"$data": "<base64>"} for bytes,
// {"$double": "nan" | "inf" | "-inf"} for non-finite doubles, and {"$map": {...}} around
// a map that has a key beginning with '$'.
//
// Keys are flat texts.
//
// Writes reach the file when sync() runs, when the event loop gets to the deferred sync
// a change asks for, or when a store with pending changes goes away. Every store on the
// same file in this process sees a write at once; another process sees it once it was
// synced here and the other side syncs or opens its store. Processes take turns through
// the lock file "<file>.lock"; a sync waits for it only briefly (kLockWait) and fails
// when another live process keeps holding it. Qt reads a lock it finds, so whatever stands at
// a lock's name that is not a regular file of a lock's few hundred bytes (a FIFO, a link, a
// large file) is kept aside as an unreadable settings file is before the lock is taken.
//
// The file holds the user's task labels: it is written 0600, a folder made for it is
// made 0700, and an existing file that others could read is made private when opened.
//
// The file is read on the main thread, so it is opened without waiting, and only a regular
// file (also behind a link) of at most kFileLimit bytes is read. A FIFO, a device, a folder,
// a socket, a larger file, and a file that is no settings JSON, are renamed to
// "<file>.unreadable" (then ".unreadable.1", ...; see UnreadableCopies) with an error line,
// and the store starts empty: the next write does not replace what the user had. While one
// cannot be renamed, nothing is written over it: reading fails (ReadFailed), as it does for a
// file that cannot be opened or read at all, and every sync tries again.
//
// Main thread only.
class UserDefaults {
public:
    // The application's store: "Wendelbrook/wendelbrook.json" under the user's config
    // folder ($XDG_CONFIG_HOME, else ~/.config).
    static UserDefaults &standard();
    static QString standardFilePath();
    // Removes lock files of the store that a killed process left empty.
    static void removeAbandonedLocks(const QString &filePath);

    // A store on any file; the folder is created on the first write.
    explicit UserDefaults(const QString &filePath);
    ~UserDefaults();
    UserDefaults(const UserDefaults &) = delete;
    UserDefaults &operator=(const UserDefaults &) = delete;

    QString filePath() const { return m_filePath; }

    bool contains(const QString &key) const;
    // The stored value in its canonical form; invalid when the key is missing.
    QVariant object(const QString &key) const;
    // Stores a value; an invalid QVariant removes the key. A value of a type the file
    // cannot hold (a date, a URL, a custom type) is refused with a warning, and the key
    // keeps what it held.
    void set(const QString &key, const QVariant &value);
    void remove(const QString &key);
    QStringList allKeys() const;

    // Readings with the usual user-defaults conversions. Missing keys and values that do
    // not convert give 0, false or empty.
    //
    // A number as itself; a flag as 1 or 0; a text that holds a number ("1.5", " 42 ")
    // as that number.
    double doubleValue(const QString &key) const;
    // As doubleValue, cut towards zero and held to the 64-bit range (NaN gives 0).
    qint64 integerValue(const QString &key) const;
    // A flag as itself; a number when not 0; a text when it is "true" or "yes" (any case)
    // or a number that is not 0.
    bool boolValue(const QString &key) const;
    // Only a stored text; nothing for numbers or any other kind.
    std::optional<QString> stringValue(const QString &key) const;
    // Only stored bytes; empty for any other kind.
    QByteArray dataValue(const QString &key) const;
    // Only a stored list; empty for any other kind.
    QVariantList arrayValue(const QString &key) const;
    // Only a stored list whose entries are all texts; empty otherwise.
    QStringList stringArrayValue(const QString &key) const;
    // Only a stored map; empty for any other kind.
    QVariantMap mapValue(const QString &key) const;

    // Writes pending changes to disk and picks up changes other processes wrote. The
    // new file is written, flushed and synced to disk beside the old one, then renamed
    // over it and the folder synced, so a crash or power cut leaves the old or the new
    // file, never a torn one. Returns false when the file could not be written (logged);
    // the old file stays as it was, the changes stay pending and the next sync tries
    // again.
    bool sync();
    // As sync(), for callers that act on a failure: throws UserDefaultsError naming the
    // step that failed.
    void synchronize();

    // The canonical form of a value, or nothing when the file cannot hold it (another
    // type, or nesting deeper than the reader accepts).
    static std::optional<QVariant> canonicalValue(const QVariant &value);

    // The longest a sync waits on the main thread for another process's lock.
    static constexpr std::chrono::milliseconds kLockWait{500};
    // The largest settings file read. The most the application writes there is under 5 MB: a
    // queue of events an earlier version kept there (4,181,368 bytes in base64 at the outbox
    // file's bound), three recent objectives of the 32,767 UTF-16 units the task field takes,
    // six bytes each where JSON escapes a control character (589,806 bytes), and a few
    // kilobytes of flags, numbers, window frames and versions. 8 MiB leaves room for what a
    // newer version adds; beyond it a file is no settings of ours.
    static constexpr qsizetype kFileLimit = 8 * 1024 * 1024;

    // The state shared by every store on one file in this process; internal.
    struct Store;

private:
    QString m_filePath;
    std::shared_ptr<Store> m_store;
};

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// Envelopes waiting to be sent, one file each (owner-only, in an owner-only folder), so
// that reports made offline or just before the process ended go out later. Bounded: when
// full, the oldest envelopes make room.
class ReportQueue {
public:
    static constexpr int kDefaultMaxCount = 30;
    static constexpr qint64 kDefaultMaxBytes = 4 * 1024 * 1024;

    explicit ReportQueue(QString folder, int maxCount = kDefaultMaxCount, qint64 maxBytes = kDefaultMaxBytes);

    const QString &folder() const { return m_folder; }
    // Makes the folder (0700) when missing; answers whether it can be used.
    bool prepare() const;
    // Writes one envelope; false when it could not be stored or did not stay.
    bool add(const QByteArray &envelope);
    // Paths of the waiting envelopes, oldest first.
    QStringList pending() const;
    std::optional<QByteArray> read(const QString &path) const;
    bool remove(const QString &path) const;

private:
    void trim() const;

    QString m_folder;
    int m_maxCount;
    qint64 m_maxBytes;
    quint64 m_sequence = 0;
};

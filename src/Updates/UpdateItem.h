#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// One release in the update feed.
struct UpdateItem {
    QString version;
    // Empty: the feed's default channel, which every user follows.
    QString channel;
    QString notes;
    // The AppImage itself.
    QUrl downloadURL;
    // The release's page, opened in the browser where the package manager updates us.
    QUrl pageURL;
    qint64 size = 0;
    // Ed25519ph signature of the download's bytes.
    QByteArray signature;

    bool operator==(const UpdateItem &) const = default;
};

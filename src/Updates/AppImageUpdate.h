#pragma once

#include "Networking/Transport/HttpTransport.h"
#include "Updates/UpdateItem.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

// Replaces the AppImage this process runs from with a verified download. The download is
// checked (exact size, Ed25519ph signature) before a byte of it reaches the disk, staged
// beside the AppImage under a hidden name and put in place with one rename, so the file
// at the AppImage's path is always either the old copy or the whole new one. Whatever
// fails leaves the old copy and no staged file behind.
class AppImageUpdate {
public:
    // Throws UpdateError, or the transport's error when the download fails.
    static QCoro::Task<> install(HttpTransport transport, UpdateItem item, QString appImagePath, QByteArray publicKey,
                                 bool allowPlainHttp);

    // The synchronous half: verify `bytes` against `item`, stage and replace.
    static void replace(const QByteArray &bytes, const UpdateItem &item, const QString &appImagePath,
                        const QByteArray &publicKey);
};

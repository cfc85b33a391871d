/*
 * Downloads an update into memory and swaps it in for the AppImage on disk. install() awaits the
 * fetch and hands the bytes to replace(), which does the checks and file work without suspending.
 * Both report failure by throwing, so a normal return means the new file is in place.
 */
#include "Updates/AppImageUpdate.h"

#include "Updates/UpdateError.h"
#include "Updates/UpdateFetch.h"
#include "Updates/UpdateSignature.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cstdio>

QCoro::Task<> AppImageUpdate::install(HttpTransport transport, UpdateItem item, QString appImagePath,
                                      QByteArray publicKey, bool allowPlainHttp)
{
    // The 15 minutes apply to each request, so a redirect starts the limit afresh.
    const QByteArray bytes =
        co_await UpdateFetch::get(std::move(transport), item.downloadURL, allowPlainHttp, std::chrono::minutes(15));
    replace(bytes, item, appImagePath, publicKey);
}

void AppImageUpdate::replace(const QByteArray &bytes, const UpdateItem &item, const QString &appImagePath,
                             const QByteArray &publicKey)
{
    if (bytes.size() != item.size)
        throw UpdateError(UpdateError::Code::SizeMismatch, QString::number(bytes.size()));
    if (!UpdateSignature::verifyPrehashed(bytes, item.signature, publicKey))
        throw UpdateError(UpdateError::Code::BadDownloadSignature);

    const QFileInfo target(appImagePath);
    // The staged file must share the target's directory, because rename(2) cannot cross file
    // systems. The UUID keeps two attempts from choosing the same name.
    const QString staging = target.absolutePath() + QStringLiteral("/.") + target.fileName() + QLatin1Char('.')
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    QFile file(staging);
    auto fail = [&](const QString &what) {
        file.close();
        QFile::remove(staging);
        return UpdateError(UpdateError::Code::FileSystem, what + QStringLiteral(": ") + file.errorString());
    };
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw fail(QStringLiteral("create"));
    // QFile buffers writes, so a full disk may only show up at flush().
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw fail(QStringLiteral("write"));
    const QFileDevice::Permissions executable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
        | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    // The mode (0755) is set before the rename, so the AppImage's path never holds a copy that
    // cannot be executed.
    if (!file.setPermissions(executable))
        throw fail(QStringLiteral("permissions"));
    file.close();
    // rename(2) replaces the old file in one step; QFile::rename would refuse an existing target.
    if (std::rename(QFile::encodeName(staging).constData(), QFile::encodeName(target.absoluteFilePath()).constData())
        != 0) {
        QFile::remove(staging);
        throw UpdateError(UpdateError::Code::FileSystem, QStringLiteral("rename"));
    }
}

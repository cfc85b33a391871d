#include "UI/Theme/AppIcon.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A folder holding `bytes` as app-icon.png; nothing when `bytes` is null.
std::unique_ptr<QTemporaryDir> folderWith(const QByteArray &bytes)
{
    auto folder = std::make_unique<QTemporaryDir>();
    if (!bytes.isNull()) {
        QFile file(folder->filePath(QStringLiteral("app-icon.png")));
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }
    return folder;
}

QByteArray png(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

class TestAppIcon : public QObject {
    Q_OBJECT
private slots:
    // The icon read on first use gives what the icon read at once gives, for every size a
    // window manager or the About window asks for: never larger than the file's picture.
    void readOnFirstUseDrawsAsReadAtOnce_data()
    {
        QTest::addColumn<QSize>("asked");
        QTest::addColumn<QSize>("given");
        QTest::newRow("smaller") << QSize(16, 16) << QSize(16, 16);
        QTest::newRow("its own") << QSize(64, 64) << QSize(64, 64);
        QTest::newRow("larger") << QSize(256, 256) << QSize(64, 64);
        QTest::newRow("wide") << QSize(48, 16) << QSize(16, 16);
    }
    void readOnFirstUseDrawsAsReadAtOnce()
    {
        QFETCH(QSize, asked);
        QFETCH(QSize, given);
        const auto folder = folderWith(png(QSize(64, 64), Qt::red));
        const QIcon lazy = AppIcon::lazilyFromFolder(QDir(folder->path()));
        const QIcon eager(QPixmap::fromImage(QImage(folder->filePath(QStringLiteral("app-icon.png")))));
        QVERIFY(!lazy.isNull());
        QCOMPARE(lazy.availableSizes(), eager.availableSizes());
        QCOMPARE(lazy.actualSize(asked), eager.actualSize(asked));
        const QPixmap picture = lazy.pixmap(asked);
        QCOMPARE(picture.size(), given);
        QCOMPARE(picture.toImage().pixelColor(given.width() / 2, given.height() / 2), QColor(Qt::red));
    }

    // Without a file there is no icon; a file that is no picture draws nothing.
    void missingOrUnreadableFile()
    {
        QVERIFY(AppIcon::lazilyFromFolder(std::nullopt).isNull());
        QVERIFY(AppIcon::lazilyFromFolder(QDir(folderWith(QByteArray())->path())).isNull());

        const auto folder = folderWith("not a picture");
        const QIcon icon = AppIcon::lazilyFromFolder(QDir(folder->path()));
        QVERIFY(icon.isNull());
        QVERIFY(icon.availableSizes().isEmpty());
        QVERIFY(icon.pixmap(QSize(32, 32)).isNull());
    }
};

QTEST_MAIN(TestAppIcon)
#include "tst_AppIcon.moc"

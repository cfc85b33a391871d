#include "UI/Theme/AppIcon.h"

#include "Config/ResourceBundle.h"
#include "Logging/Logger.h"

#include <QFileInfo>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmap>

namespace {

// The icon's file, read when a window or view first asks for a picture of it rather than at
// launch, where no window is shown yet and reading it loaded every image plugin to probe it.
class FileIconEngine final : public QIconEngine {
public:
    explicit FileIconEngine(QString path)
        : m_path(std::move(path))
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode, QIcon::State) override
    {
        if (!picture().isNull())
            painter->drawPixmap(rect, picture());
    }

    // Never larger than the file's picture, as icons made from a file are.
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const QSize own = picture().size();
        if (own.isEmpty())
            return {};
        return own.width() <= size.width() && own.height() <= size.height()
                   ? own
                   : own.scaled(size, Qt::KeepAspectRatio);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        const QSize actual = actualSize(size, mode, state);
        if (actual.isEmpty() || actual == picture().size())
            return picture();
        return picture().scaled(actual, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        return picture().isNull() ? QList<QSize>() : QList<QSize>{picture().size()};
    }

    bool isNull() override { return picture().isNull(); }
    QString key() const override { return QStringLiteral("WendelbrookFileIconEngine"); }
    QIconEngine *clone() const override { return new FileIconEngine(*this); }

private:
    const QPixmap &picture()
    {
        if (!m_read) {
            m_read = true;
            const QImage image(m_path, "PNG");
            if (!image.isNull())
                m_picture = QPixmap::fromImage(image);
        }
        return m_picture;
    }

    QString m_path;
    QPixmap m_picture;
    bool m_read = false;
};

} // namespace

namespace {

std::optional<QString> iconFile(const std::optional<QDir> &resources)
{
    if (!resources)
        return std::nullopt;
    const QString path = resources->filePath(QStringLiteral("app-icon.png"));
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    return path;
}

} // namespace

QIcon AppIcon::lazilyFromFolder(const std::optional<QDir> &resources)
{
    const std::optional<QString> path = iconFile(resources);
    return path ? QIcon(new FileIconEngine(*path)) : QIcon();
}

const QIcon &AppIcon::shared()
{
    // Asking the icon whether it is null would read the file.
    static const QIcon icon = [] {
        const std::optional<QString> path = iconFile(ResourceBundle::find(ResourceBundle::candidateFolders()));
        if (!path) {
            Logger::shared().warning(QStringLiteral("app"), "app-icon.png not found, windows go without an icon");
            return QIcon();
        }
        return QIcon(new FileIconEngine(*path));
    }();
    return icon;
}

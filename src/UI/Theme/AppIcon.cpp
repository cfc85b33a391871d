#include "UI/Theme/AppIcon.h"

#include "Config/ResourceBundle.h"
#include "Logging/Logger.h"

#include <QFileInfo>
#include <QIconEngine>
#include <QImage>
#include <QPixmap>

namespace {

// The icon's file, read when a window or view first asks for a picture of it rather than at
// launch, where no window is shown yet and reading it loaded every image plugin to probe it.
// Once read, it draws as an icon made from the picture at once would.
class FileIconEngine final : public QIconEngine {
public:
    explicit FileIconEngine(QString path)
        : m_path(std::move(path))
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, 1.0, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    bool isNull() override { return icon().isNull(); }
    QString key() const override { return QStringLiteral("WendelbrookFileIconEngine"); }
    QIconEngine *clone() const override { return new FileIconEngine(*this); }

private:
    const QIcon &icon()
    {
        if (!m_read) {
            m_read = true;
            const QImage image(m_path, "PNG");
            if (!image.isNull())
                m_icon = QIcon(QPixmap::fromImage(image));
        }
        return m_icon;
    }

    QString m_path;
    QIcon m_icon;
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

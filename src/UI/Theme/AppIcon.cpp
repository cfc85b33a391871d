#include "UI/Theme/AppIcon.h"

#include "Config/ResourceBundle.h"
#include "Logging/Logger.h"

#include <QImage>
#include <QPixmap>

QIcon AppIcon::fromFolder(const std::optional<QDir> &resources)
{
    if (!resources)
        return {};
    const QImage image(resources->filePath(QStringLiteral("app-icon.png")));
    if (image.isNull())
        return {};
    return QIcon(QPixmap::fromImage(image));
}

const QIcon &AppIcon::shared()
{
    static const QIcon icon = [] {
        QIcon found = fromFolder(ResourceBundle::find(ResourceBundle::candidateFolders()));
        if (found.isNull())
            Logger::shared().warning(QStringLiteral("app"), "app-icon.png not found, windows go without an icon");
        return found;
    }();
    return icon;
}

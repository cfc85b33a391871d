#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QString>

// Pictures of views in each state, for people to look at: written under the build
// folder as screenshots/<group>/<name>.png beside the test executables.
namespace Screenshots {

// Identical pixel formats on every machine; call before the first window is made.
inline void useSoftwareRenderer()
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

inline QString folder(const QString &group)
{
    const QString path = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots/") + group;
    QDir().mkpath(path);
    return path;
}

// Saves what the window shows now; answers the file written, empty when nothing could be.
inline QString save(QQuickWindow &window, const QString &group, const QString &name)
{
    const QImage image = window.grabWindow();
    if (image.isNull())
        return {};
    const QString file = folder(group) + QLatin1Char('/') + name + QStringLiteral(".png");
    return image.save(file) ? file : QString();
}

} // namespace Screenshots

#pragma once

#include "UI/Theme/AppTheme.h"
#include "UI/Theme/FontRegistration.h"
#include "UI/Theme/TextRendering.h"
#include "UI/Theme/ThemeNotifier.h"
#include "support/TestBuild.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QString>
#include <QTest>

#include <algorithm>
#include <cstdlib>

// Pictures of views in each state, for people to look at: written under the build
// folder as screenshots/<group>/<name>.png beside the test executables. Some are also
// compared with committed references (tests/references/<group>/<name>.png), so an
// unintended visual change fails; WENDELBROOK_UPDATE_REFERENCES=1 rewrites those
// references from what the views draw now.
namespace Screenshots {

// Identical pixels on every machine: the software renderer and the application's packaged
// faces (as the application registers them at launch), never whatever fonts the machine
// has. Call once the application object exists and before the first window is made.
inline void useSoftwareRenderer()
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        TextRendering::configure();
    static bool fontsRegistered = false;
    const QString resources = qEnvironmentVariable("WENDELBROOK_TEST_RESOURCES");
    if (!fontsRegistered && !resources.isEmpty() && qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        fontsRegistered = true;
        FontRegistration::registerFonts(
            FontRegistration::fontsURL(QDir(resources + QStringLiteral("/WendelbrookMac_WendelbrookMac.bundle"))));
    }
}

// The two appearances a picture test runs in: a bool column "dark", rows "light" and "dark".
inline void addAppearanceRows()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// Switches the application to that appearance; answers the pictures' name suffix.
inline QString useAppearance(bool dark)
{
    AppTheme::setCurrent(AppTheme(dark));
    ThemeNotifier::shared().post();
    return dark ? QStringLiteral("-dark") : QStringLiteral("-light");
}

inline QString folder(const QString &group)
{
    const QString path = TestBuild::programsFolder() + QStringLiteral("/screenshots/") + group;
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

// A channel may differ by this much (antialiasing, font hinting) and the pixel still counts
// as the same; at most kDifferingShare of the pixels may differ beyond it.
inline constexpr int kChannelTolerance = 24;
inline constexpr double kDifferingShare = 0.005;

// Saves what the window shows and compares it with its committed reference. Empty when
// they match (or the reference was rewritten on request), else why not; a mismatch also
// leaves <name>.diff.png beside the screenshot, the differing pixels in red.
inline QString compareImageWithReference(const QImage &picture, const QString &group, const QString &name)
{
    const QImage actual = picture.convertToFormat(QImage::Format_ARGB32);
    if (actual.isNull())
        return QStringLiteral("there is no picture to compare");
    const QString shot = folder(group) + QLatin1Char('/') + name + QStringLiteral(".png");
    actual.save(shot);

    const QString references = qEnvironmentVariable("WENDELBROOK_TEST_REFERENCES");
    if (references.isEmpty())
        return QStringLiteral("WENDELBROOK_TEST_REFERENCES is not set");
    const QString reference = references + QLatin1Char('/') + group + QLatin1Char('/') + name + QStringLiteral(".png");
    if (qEnvironmentVariable("WENDELBROOK_UPDATE_REFERENCES") == QLatin1String("1")) {
        QDir().mkpath(QFileInfo(reference).absolutePath());
        QFile::remove(reference);
        return actual.save(reference) ? QString() : QStringLiteral("could not write ") + reference;
    }
    const QImage expected = QImage(reference).convertToFormat(QImage::Format_ARGB32);
    if (expected.isNull())
        return QStringLiteral("no reference at %1 (WENDELBROOK_UPDATE_REFERENCES=1 writes it)").arg(reference);
    if (expected.size() != actual.size())
        return QStringLiteral("size %1x%2, reference %3x%4 (%5)")
            .arg(actual.width())
            .arg(actual.height())
            .arg(expected.width())
            .arg(expected.height())
            .arg(shot);

    QImage diff(actual.size(), QImage::Format_ARGB32);
    diff.fill(Qt::white);
    qsizetype differing = 0;
    for (int y = 0; y < actual.height(); ++y) {
        const auto *a = reinterpret_cast<const QRgb *>(actual.constScanLine(y));
        const auto *e = reinterpret_cast<const QRgb *>(expected.constScanLine(y));
        for (int x = 0; x < actual.width(); ++x) {
            const int delta = std::max({std::abs(qRed(a[x]) - qRed(e[x])), std::abs(qGreen(a[x]) - qGreen(e[x])),
                                        std::abs(qBlue(a[x]) - qBlue(e[x])), std::abs(qAlpha(a[x]) - qAlpha(e[x]))});
            if (delta > kChannelTolerance) {
                ++differing;
                diff.setPixel(x, y, qRgb(255, 0, 0));
            }
        }
    }
    const qsizetype allowed = qsizetype(double(actual.width()) * actual.height() * kDifferingShare);
    if (differing <= allowed)
        return {};
    const QString diffFile = folder(group) + QLatin1Char('/') + name + QStringLiteral(".diff.png");
    diff.save(diffFile);
    return QStringLiteral("%1 pixels differ from %2 (allowed %3); see %4 and %5")
        .arg(differing)
        .arg(reference)
        .arg(allowed)
        .arg(shot, diffFile);
}

inline QString compareWithReference(QQuickWindow &window, const QString &group, const QString &name)
{
    const QImage picture = window.grabWindow();
    if (picture.isNull())
        return QStringLiteral("the window could not be grabbed");
    return compareImageWithReference(picture, group, name);
}

// Only the part of the window that `item` covers, so a picture of one section does not
// change with everything else on its screen.
inline QString compareItemWithReference(QQuickWindow &window, const QQuickItem *item, const QString &group,
                                        const QString &name)
{
    if (!item)
        return QStringLiteral("no item to picture");
    const QImage picture = window.grabWindow();
    if (picture.isNull())
        return QStringLiteral("the window could not be grabbed");
    const QRectF area = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    return compareImageWithReference(picture.copy(area.toAlignedRect()), group, name);
}

// How many pixels of two pictures of one size differ outside `area`: what a change inside
// that area drew beyond it.
inline int differingOutside(const QImage &one, const QImage &other, const QRect &area)
{
    int count = 0;
    for (int y = 0; y < one.height(); ++y) {
        for (int x = 0; x < one.width(); ++x)
            count += !area.contains(x, y) && one.pixel(x, y) != other.pixel(x, y);
    }
    return count;
}

// Of a window's four corner pixels, the black ones: a round corner leaves the window's
// own corner clear, which a desktop without a compositing manager shows black (and so do
// the pictures of windows drawn offscreen).
inline int blackCorners(const QImage &picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (const int x : {0, image.width() - 1}) {
        for (const int y : {0, image.height() - 1})
            count += (image.pixel(x, y) & 0xFFFFFF) == 0;
    }
    return count;
}

} // namespace Screenshots

/*
 * Turns a symbol name into a tinted picture: the name is resolved to an SVG resource, parsed into
 * a cache that exists() and render() share, rasterized into a square image and recoloured. The
 * setters store a changed value, signal it and schedule a repaint. paint() later passes the item's
 * name, colour and size through the static render(), so callers without an item get the same
 * drawing.
 */
#include "UI/PiP/SymbolIcon.h"

#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QQuickWindow>
#include <QSvgRenderer>

#include <cmath>
#include <memory>

namespace {

// Parsed once per name; a name without a drawing is remembered as null.
QSvgRenderer *rendererFor(const QString &name)
{
    // Entries are never removed and each renderer lives on the heap, so the raw pointers handed
    // out stay valid when the hash grows.
    static QHash<QString, std::shared_ptr<QSvgRenderer>> cache;
    const auto found = cache.constFind(name);
    if (found != cache.constEnd())
        return found->get();
    std::shared_ptr<QSvgRenderer> renderer;
    const QString path = SymbolIcon::resourcePath(name);
    if (!name.isEmpty() && QFile::exists(path)) {
        renderer = std::make_shared<QSvgRenderer>(path);
        if (!renderer->isValid())
            renderer.reset();
    }
    cache.insert(name, renderer);
    return renderer.get();
}

} // namespace

SymbolIcon::SymbolIcon(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setImplicitSize(12, 12);
    setAntialiasing(true);
}

QString SymbolIcon::resourcePath(const QString &name)
{
    return QStringLiteral(":/symbols/") + name + QStringLiteral(".svg");
}

bool SymbolIcon::exists(const QString &name)
{
    return rendererFor(name) != nullptr;
}

void SymbolIcon::setName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    emit nameChanged();
    update();
}

void SymbolIcon::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    emit colorChanged();
    update();
}

QImage SymbolIcon::render(const QString &name, const QColor &color, QSizeF size, qreal devicePixelRatio)
{
    QSvgRenderer *renderer = rendererFor(name);
    if (!renderer || size.isEmpty())
        return {};
    // The drawing keeps its square grid: the largest square that fits, centred.
    const qreal side = std::min(size.width(), size.height());
    // Rounded up so that no fraction of a pixel is lost: a side of 12 at ratio 1.3 is 15.6, giving
    // 16 pixels.
    const int pixels = int(std::ceil(side * devicePixelRatio));
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer->render(&painter, QRectF(0, 0, pixels, pixels));
    // The drawings are black on clear; only their coverage counts, in the wanted colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), color);
    painter.end();
    // Set after painting: set earlier, the painter would scale the pixel-sized rectangles above by
    // the ratio again.
    image.setDevicePixelRatio(devicePixelRatio);
    return image;
}

void SymbolIcon::paint(QPainter *painter)
{
    // Drawn at the screen's own resolution so strokes stay sharp on dense displays.
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QImage image = render(m_name, m_color, size(), ratio);
    if (image.isNull())
        return;
    // The same square as in render(): a 20 by 12 item gets side 12, starting at x 4.
    const qreal side = std::min(width(), height());
    const QRectF target((width() - side) / 2, (height() - side) / 2, side, side);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, image);
}

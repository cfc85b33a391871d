#include "UI/PiP/VideoViews/VideoFramePainter.h"

#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRenderNode>
#include <QSGRendererInterface>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

namespace {

// What Qt's raster engine makes of a premultiplied pixel drawn at `alpha` of its strength.
inline QRgb atAlpha(QRgb pixel, uint alpha)
{
    uint redBlue = (pixel & 0xff00ff) * alpha;
    redBlue = ((redBlue + ((redBlue >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    uint alphaGreen = ((pixel >> 8) & 0xff00ff) * alpha;
    alphaGreen = (alphaGreen + ((alphaGreen >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return alphaGreen | redBlue;
}

bool whole(qreal value)
{
    return std::abs(value - std::round(value)) < 1e-6;
}

// Draws a frame with the window's own painter, where the software scene graph draws the
// window: the frame's pixels go to the window once, and nowhere else.
class SoftwareFrameNode final : public QSGRenderNode {
public:
    SoftwareFrameNode(QQuickWindow *window, std::shared_ptr<VideoFramePainter::NodeSlot> slot)
        : m_window(window)
        , m_slot(std::move(slot))
    {
        m_slot->node = this;
    }
    ~SoftwareFrameNode() override
    {
        if (m_slot->node == this)
            m_slot->node = nullptr;
    }

    void set(const QImage &frame, const QRectF &source, const QSizeF &size, const VideoFramePainter::Pieces &inside)
    {
        m_frame = frame;
        m_source = source;
        if (size != m_size || inside != m_inside)
            m_cornersMirrored.reset();
        m_size = size;
        m_inside = inside;
        markDirty(QSGNode::DirtyMaterial);
    }

    // Another frame for the same item: its size and outline stay as the item last set them.
    void setFrame(const QImage &frame, const QRectF &source)
    {
        m_frame = frame;
        m_source = source;
        markDirty(QSGNode::DirtyMaterial);
    }

    void render(const RenderState *state) override
    {
        if (m_frame.isNull() || m_size.isEmpty() || m_source.isEmpty())
            return;
        auto *painter = static_cast<QPainter *>(
            m_window->rendererInterface()->getResource(m_window, QSGRendererInterface::PainterResource));
        if (!painter)
            return;
        // The clip is in the window's coordinates: set before the item's transform.
        if (const QRegion *clip = state->clipRegion(); clip && !clip->isEmpty())
            painter->setClipRegion(*clip, Qt::ReplaceClip);
        painter->setOpacity(inheritedOpacity());
        if (!renderStraight(painter))
            renderTransformed(painter);
    }

    StateFlags changedStates() const override { return {}; }
    RenderingFlags flags() const override { return BoundedRectRendering; }
    QRectF rect() const override { return QRectF(QPointF(0, 0), m_size); }

private:
    // The corner of the outline over one whole-pixel square of the item: how much of each of
    // its pixels lies inside (Format_Alpha8).
    struct Corner {
        QRect pixels;
        QImage coverage;
        // The frame's pixels there at that coverage (Format_ARGB32_Premultiplied).
        QImage blended;
    };

    // A frame the size it is drawn at (what the track sends), placed on whole pixels, perhaps
    // mirrored (the own picture): copied as it is, the quickest way a picture is drawn, and
    // its corners blended at the outline's coverage, made once per outline. False, having
    // drawn nothing, where the frame must be scaled, the screen is, or the item is turned or
    // between pixels.
    bool renderStraight(QPainter *painter)
    {
        // On a scaled screen the frame's pixels are not the window's: the outline's coverage,
        // rasterized in the item's units, would come out stepped.
        if (!painter->device() || painter->device()->devicePixelRatioF() != 1.0)
            return false;
        const QTransform transform = matrix()->toTransform();
        const bool mirrored = transform.m11() == -1;
        if ((transform.m11() != 1 && !mirrored) || transform.m22() != 1 || transform.m12() != 0 || transform.m21() != 0
            || transform.type() == QTransform::TxProject)
            return false;
        if (m_source.size() != m_size || !whole(m_source.x()) || !whole(m_source.y()))
            return false;
        const QImage::Format format = m_frame.format();
        if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32_Premultiplied)
            return false;
        // Mirrored, the item's x shows at -x: the mirrored frame's at +x, from the other side.
        const qreal width = m_size.width();
        const QPointF offset(mirrored ? transform.dx() - width : transform.dx(), transform.dy());
        if (!whole(offset.x()) || !whole(offset.y()))
            return false;
        const QRectF source = mirrored
            ? QRectF(m_frame.width() - m_source.right(), m_source.y(), m_source.width(), m_source.height())
            : m_source;
        const auto straight = [mirrored, width](const QRectF &area) {
            return mirrored ? QRectF(width - area.right(), area.top(), area.width(), area.height()) : area;
        };
        const std::vector<Corner> &corners = cornersFor(mirrored);
        const QPoint from(int(std::round(source.x())), int(std::round(source.y())));
        const QRect frameRect = m_frame.rect();
        for (const Corner &corner : corners) {
            if (!frameRect.contains(corner.pixels.translated(from)))
                return false;
        }

        const QImage &frame = mirrored ? mirroredFrame() : m_frame;
        painter->setTransform(QTransform::fromTranslate(std::round(offset.x()), std::round(offset.y())));
        painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
        painter->setRenderHint(QPainter::Antialiasing, false);
        if (!m_inside || m_inside->empty()) {
            painter->drawImage(QRectF(QPointF(0, 0), m_size), frame, source);
            return true;
        }
        for (const VideoFramePainter::Piece &piece : *m_inside) {
            if (piece.inside.isEmpty()) {
                const QRectF area = straight(piece.area);
                painter->drawImage(area, frame, QRectF(source.topLeft() + area.topLeft(), area.size()));
            }
        }
        // Each corner's pixels at their coverage, premultiplied, drawn over the window as a
        // picture of their own: made once per frame, however often the window is repainted
        // around it (the own picture's inset each time the tile under it is).
        if (m_blendedFrom != std::pair(frame.cacheKey(), from)) {
            const QRgb opaque = frame.format() == QImage::Format_RGB32 ? 0xff000000 : 0;
            for (Corner &corner : m_corners) {
                const QRect &pixels = corner.pixels;
                for (int y = 0; y < pixels.height(); ++y) {
                    // A frame read in place from the video program's channel lies where its
                    // message put it, not on a pixel's alignment: read byte-wise.
                    const uchar *in = frame.constScanLine(from.y() + pixels.y() + y)
                        + std::size_t(from.x() + pixels.x()) * sizeof(QRgb);
                    const uchar *coverage = corner.coverage.constScanLine(y);
                    auto *out = reinterpret_cast<QRgb *>(corner.blended.scanLine(y));
                    for (int x = 0; x < pixels.width(); ++x) {
                        QRgb pixel;
                        std::memcpy(&pixel, in + std::size_t(x) * sizeof(QRgb), sizeof pixel);
                        out[x] = atAlpha(pixel | opaque, coverage[x]);
                    }
                }
            }
            m_blendedFrom = std::pair(frame.cacheKey(), from);
        }
        for (const Corner &corner : corners)
            painter->drawImage(corner.pixels.topLeft(), corner.blended);
        return true;
    }

    // Any other frame, scaled or turned with the item: what lies wholly inside the rounded
    // outline is drawn as a picture; the corners are filled inside it, antialiased (a clip
    // path would cut the edge jagged). Filled are only the corners: a fill runs pixel by
    // pixel, a large one on threads of the raster engine's own, which cost more to wake than
    // the fill saves.
    void renderTransformed(QPainter *painter)
    {
        painter->setTransform(matrix()->toTransform());
        const QRectF target(QPointF(0, 0), m_size);
        const bool scaled = m_source.size() != target.size();
        painter->setRenderHint(QPainter::SmoothPixmapTransform, scaled);
        if (!m_inside || m_inside->empty()) {
            painter->drawImage(target, m_frame, m_source);
            return;
        }
        const qreal scale = m_size.width() / m_source.width();
        QBrush brush(m_frame);
        brush.setTransform(QTransform::fromScale(scale, scale)
                           * QTransform::fromTranslate(-m_source.x() * scale, -m_source.y() * scale));
        for (const VideoFramePainter::Piece &piece : *m_inside) {
            if (piece.inside.isEmpty()) {
                painter->setRenderHint(QPainter::Antialiasing, false);
                const QRectF &area = piece.area;
                painter->drawImage(area, m_frame,
                                   QRectF(m_source.topLeft() + area.topLeft() / scale, area.size() / scale));
            } else {
                painter->setRenderHint(QPainter::Antialiasing);
                painter->fillPath(piece.inside, brush);
            }
        }
    }

    // The corners of the outline as the item last cut it, mirrored when asked, rasterized as
    // a fill of them would be.
    const std::vector<Corner> &cornersFor(bool mirrored)
    {
        if (m_cornersMirrored == mirrored)
            return m_corners;
        m_corners.clear();
        m_cornersMirrored = mirrored;
        m_blendedFrom.reset();
        if (!m_inside)
            return m_corners;
        const QTransform turn = mirrored ? QTransform(-1, 0, 0, 1, m_size.width(), 0) : QTransform();
        for (const VideoFramePainter::Piece &piece : *m_inside) {
            if (piece.inside.isEmpty())
                continue;
            const QRect pixels = turn.mapRect(piece.area).toAlignedRect();
            QImage coverage(pixels.size(), QImage::Format_ARGB32_Premultiplied);
            coverage.fill(Qt::transparent);
            QPainter fill(&coverage);
            fill.setRenderHint(QPainter::Antialiasing);
            fill.setTransform(turn * QTransform::fromTranslate(-pixels.x(), -pixels.y()));
            fill.fillPath(piece.inside, Qt::white);
            fill.end();
            m_corners.push_back(Corner{pixels, coverage.convertToFormat(QImage::Format_Alpha8),
                                       QImage(pixels.size(), QImage::Format_ARGB32_Premultiplied)});
        }
        return m_corners;
    }

    // Mirrored once per frame, however often it is drawn.
    const QImage &mirroredFrame()
    {
        if (m_mirroredFrom != m_frame.cacheKey()) {
            m_mirrored = m_frame.mirrored(true, false);
            m_mirroredFrom = m_frame.cacheKey();
        }
        return m_mirrored;
    }

    QQuickWindow *m_window;
    std::shared_ptr<VideoFramePainter::NodeSlot> m_slot;
    QImage m_frame;
    QRectF m_source;
    QSizeF m_size;
    VideoFramePainter::Pieces m_inside;
    std::vector<Corner> m_corners;
    // Which way the corners were made, none while they are still to be made.
    std::optional<bool> m_cornersMirrored;
    // The frame and the place in it that the corners were last blended from.
    std::optional<std::pair<qint64, QPoint>> m_blendedFrom;
    QImage m_mirrored;
    qint64 m_mirroredFrom = 0;
};

} // namespace

VideoFramePainter::VideoFramePainter(QQuickItem *parent)
    : QQuickItem(parent)
    , m_sink(new VideoFrameSink(this))
{
    setFlag(ItemHasContents);
    connect(m_sink, &VideoFrameSink::frameChanged, this, &VideoFramePainter::frameChanged);
}

void VideoFramePainter::frameChanged()
{
    const bool showing = !m_sink->frame().isNull();
    if (showing != m_showing) {
        m_showing = showing;
        emit showingChanged();
    }
    QQuickWindow *window = this->window();
    // A frame for a node already drawing one goes straight to it at the window's next sync,
    // with the item left clean: a dirty item makes Qt Quick deliver a hover event through the
    // whole scene every frame while the pointer rests over the window. No frame takes the
    // node away.
    if (showing && window && m_nodeSlot->node) {
        m_framePending = true;
        window->update();
        return;
    }
    update();
}

void VideoFramePainter::synchronize()
{
    if (!std::exchange(m_framePending, false))
        return;
    auto *node = static_cast<SoftwareFrameNode *>(m_nodeSlot->node);
    // The outline is cut again only where the item changed, through updatePaintNode.
    if (node && !m_sink->frame().isNull())
        node->setFrame(m_sink->frame(), sourceRect());
}

QRectF VideoFramePainter::sourceRect() const
{
    const QSizeF frameSize = m_sink->frame().size();
    const qreal scale = std::max(width() / frameSize.width(), height() / frameSize.height());
    const QSizeF source(width() / scale, height() / scale);
    return QRectF((frameSize.width() - source.width()) / 2, (frameSize.height() - source.height()) / 2, source.width(),
                  source.height());
}

QSGNode *VideoFramePainter::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    const QImage &frame = m_sink->frame();
    m_framePending = false;
    if (frame.isNull() || width() <= 0 || height() <= 0) {
        delete old;
        return nullptr;
    }
    QQuickWindow *window = this->window();
    if (window->rendererInterface()->graphicsApi() == QSGRendererInterface::Software) {
        auto *node = static_cast<SoftwareFrameNode *>(old);
        if (!node)
            node = new SoftwareFrameNode(window, m_nodeSlot);
        node->set(frame, sourceRect(), size(), insideRoundedClip());
        return node;
    }
    // Elsewhere the mask of the rounded clip rounds the picture.
    auto *node = static_cast<QSGImageNode *>(old);
    if (!node) {
        node = window->createImageNode();
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
    }
    node->setTexture(window->createTextureFromImage(frame));
    node->setRect(QRectF(0, 0, width(), height()));
    node->setSourceRect(sourceRect());
    return node;
}

void VideoFramePainter::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    sizeSink(window());
    update();
}

void VideoFramePainter::itemChange(ItemChange change, const ItemChangeData &value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemParentHasChanged)
        m_clipSearched = false;
    if (change == ItemSceneChange) {
        sizeSink(value.window);
        // Only the window the item is in draws its node, at that window's sync.
        disconnect(m_synchronizing);
        m_framePending = false;
        m_nodeSlot->node = nullptr;
        if (value.window)
            m_synchronizing = connect(value.window, &QQuickWindow::beforeSynchronizing, this,
                                      &VideoFramePainter::synchronize, Qt::DirectConnection);
    } else if (change == ItemDevicePixelRatioHasChanged)
        sizeSink(window());
}

void VideoFramePainter::sizeSink(QQuickWindow *window)
{
    const qreal ratio = window ? window->effectiveDevicePixelRatio() : 1.0;
    m_sink->setSize(QSize(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio))));
}

const VideoFramePainter::Pieces &VideoFramePainter::insideRoundedClip()
{
    // Found once per parent, and cut again only when it or this item changed: a frame is drawn
    // many times a second.
    if (!m_clipSearched) {
        if (m_clipItem)
            disconnect(m_clipItem, nullptr, this, nullptr);
        m_clipItem = nullptr;
        for (QQuickItem *ancestor = parentItem(); ancestor && !m_clipItem; ancestor = ancestor->parentItem()) {
            if (ancestor->property("clipsRound").toBool())
                m_clipItem = ancestor;
        }
        m_clipSearched = true;
        // Frames alone do not cut the outline again: the clip's changes must.
        if (m_clipItem) {
            connect(m_clipItem, &QQuickItem::widthChanged, this, &QQuickItem::update);
            connect(m_clipItem, &QQuickItem::heightChanged, this, &QQuickItem::update);
            connect(m_clipItem, SIGNAL(radiusChanged()), this, SLOT(update()));
        }
    }
    if (!m_clipItem) {
        m_clip.reset();
        return m_clip;
    }
    const QRectF outline = mapRectFromItem(m_clipItem, QRectF(0, 0, m_clipItem->width(), m_clipItem->height()));
    const qreal radius = m_clipItem->property("radius").toReal();
    const QSizeF size(width(), height());
    if (!m_clip || outline != m_clipOutline || radius != m_clipRadius || size != m_clipSize) {
        auto pieces = std::make_shared<std::vector<Piece>>();
        const QRectF item(QPointF(0, 0), size);
        const qreal corner = std::clamp(radius, 0.0, std::min(outline.width(), outline.height()) / 2);
        // The cross between the corners is copied; each corner's square is filled.
        for (const QRectF &area :
             {outline.adjusted(0, corner, 0, -corner),
              QRectF(outline.left() + corner, outline.top(), outline.width() - 2 * corner, corner),
              QRectF(outline.left() + corner, outline.bottom() - corner, outline.width() - 2 * corner, corner)}) {
            if (const QRectF shown = area & item; !shown.isEmpty())
                pieces->push_back(Piece{shown, {}});
        }
        QPainterPath rounded;
        rounded.addRoundedRect(outline, corner, corner);
        for (const QPointF &at : {outline.topLeft(), QPointF(outline.right() - corner, outline.top()),
                                  QPointF(outline.left(), outline.bottom() - corner),
                                  QPointF(outline.right() - corner, outline.bottom() - corner)}) {
            const QRectF square = QRectF(at, QSizeF(corner, corner)) & item;
            if (square.isEmpty())
                continue;
            QPainterPath area;
            area.addRect(square);
            if (const QPainterPath inside = area.intersected(rounded); !inside.isEmpty())
                pieces->push_back(Piece{square, inside});
        }
        m_clip = std::move(pieces);
        m_clipOutline = outline;
        m_clipRadius = radius;
        m_clipSize = size;
    }
    return m_clip;
}

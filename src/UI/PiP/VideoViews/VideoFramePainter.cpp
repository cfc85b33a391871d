#include "UI/PiP/VideoViews/VideoFramePainter.h"

#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRenderNode>
#include <QSGRendererInterface>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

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

    void set(const QImage &frame, const QRectF &source, const QSizeF &size,
             const std::vector<VideoFramePainter::Piece> &inside)
    {
        m_frame = frame;
        m_source = source;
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
        painter->setTransform(matrix()->toTransform());
        painter->setOpacity(inheritedOpacity());
        const QRectF target(QPointF(0, 0), m_size);
        // A frame the size it is drawn at (what the track sends) is copied as it is, the
        // quickest way a picture is drawn.
        const bool scaled = m_source.size() != target.size();
        painter->setRenderHint(QPainter::SmoothPixmapTransform, scaled);
        if (m_inside.empty()) {
            painter->drawImage(target, m_frame, m_source);
            return;
        }
        // Piece by piece: what lies wholly inside the rounded outline is copied as above; the
        // corners are filled inside it, antialiased (a clip path would cut the edge jagged).
        // Filled are only the corners: a fill runs pixel by pixel, a large one on threads of
        // the raster engine's own, which cost more to wake than the fill saves.
        const qreal scale = m_size.width() / m_source.width();
        QBrush brush(m_frame);
        brush.setTransform(QTransform::fromScale(scale, scale)
                           * QTransform::fromTranslate(-m_source.x() * scale, -m_source.y() * scale));
        for (const VideoFramePainter::Piece &piece : m_inside) {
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

    StateFlags changedStates() const override { return {}; }
    RenderingFlags flags() const override { return BoundedRectRendering; }
    QRectF rect() const override { return QRectF(QPointF(0, 0), m_size); }

private:
    QQuickWindow *m_window;
    std::shared_ptr<VideoFramePainter::NodeSlot> m_slot;
    QImage m_frame;
    QRectF m_source;
    QSizeF m_size;
    std::vector<VideoFramePainter::Piece> m_inside;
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
    QQuickWindow *window = this->window();
    // A frame for a node already drawing one goes straight to it at the window's next sync,
    // with the item left clean: a dirty item makes Qt Quick deliver a hover event through the
    // whole scene every frame while the pointer rests over the window.
    if (window && m_nodeSlot->node) {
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

const std::vector<VideoFramePainter::Piece> &VideoFramePainter::insideRoundedClip()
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
        m_clip.clear();
        return m_clip;
    }
    const QRectF outline = mapRectFromItem(m_clipItem, QRectF(0, 0, m_clipItem->width(), m_clipItem->height()));
    const qreal radius = m_clipItem->property("radius").toReal();
    const QSizeF size(width(), height());
    if (m_clip.empty() || outline != m_clipOutline || radius != m_clipRadius || size != m_clipSize) {
        m_clip.clear();
        const QRectF item(QPointF(0, 0), size);
        const qreal corner = std::clamp(radius, 0.0, std::min(outline.width(), outline.height()) / 2);
        // The cross between the corners is copied; each corner's square is filled.
        for (const QRectF &area :
             {outline.adjusted(0, corner, 0, -corner),
              QRectF(outline.left() + corner, outline.top(), outline.width() - 2 * corner, corner),
              QRectF(outline.left() + corner, outline.bottom() - corner, outline.width() - 2 * corner, corner)}) {
            if (const QRectF shown = area & item; !shown.isEmpty())
                m_clip.push_back(Piece{shown, {}});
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
                m_clip.push_back(Piece{square, inside});
        }
        m_clipOutline = outline;
        m_clipRadius = radius;
        m_clipSize = size;
    }
    return m_clip;
}

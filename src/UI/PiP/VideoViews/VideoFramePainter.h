#pragma once

#include "Video/VideoFrameSink.h"

#include <QImage>
#include <QPainterPath>
#include <QPointer>
#include <QQuickItem>

#include <memory>
#include <vector>

// Shows the frames of a sink of its own, cropped to fill the item, and tells the sink the size
// it shows them at (the item's, in the screen's pixels), so that tracks send no larger frames,
// and larger ones once it grows. A frame goes to the scene graph as it is, to be drawn straight
// into the window: not painted into a picture of the item's first and that drawn, which would
// cost a copy and a pass over the item for every frame. The software scene graph, the
// application's unless the environment names another (QuickRendering), cannot run the mask with
// which a RoundedClip rounds what it holds, so there the picture is drawn inside the rounded
// outline of the nearest RoundedClip around it (an item with `clipsRound` set), antialiased;
// other scene graphs draw it whole, and the mask rounds it.
class VideoFramePainter : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(VideoFrameSink *videoSink READ videoSink CONSTANT)
    // Whether there is a frame to show: it covers the whole item, so what lies under it need
    // not be drawn.
    Q_PROPERTY(bool showing READ isShowing NOTIFY showingChanged)

public:
    explicit VideoFramePainter(QQuickItem *parent = nullptr);

    VideoFrameSink *videoSink() const { return m_sink; }
    bool isShowing() const { return m_showing; }

signals:
    void showingChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *data) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void frameChanged();
    // At the window's sync, before the dirty items' nodes are updated.
    void synchronize();
    void sizeSink(QQuickWindow *window);
    // The part of the frame that fills the item, cropped and centred.
    QRectF sourceRect() const;

public:
    // The item cut in pieces, each what of it lies inside the rounded outline of the nearest
    // rounded clip around, in its coordinates: none where there is no such clip, and an empty
    // path for a piece wholly inside.
    struct Piece {
        QRectF area;
        QPainterPath inside;
    };
    // A new list each time the outline is cut again, so that what is made of one (the
    // corners' coverage) is kept as long as the list is the same.
    using Pieces = std::shared_ptr<const std::vector<Piece>>;

    // The software scene graph's node of the item while there is one, cleared by the node as
    // it goes (nodes outlive their items, and go at the scene graph's own time).
    struct NodeSlot {
        QSGNode *node = nullptr;
    };

private:
    const Pieces &insideRoundedClip();

    VideoFrameSink *m_sink;
    std::shared_ptr<NodeSlot> m_nodeSlot = std::make_shared<NodeSlot>();
    // A frame for the node, taken at the next sync without the item made dirty.
    bool m_framePending = false;
    bool m_showing = false;
    QMetaObject::Connection m_synchronizing;
    // The nearest rounded clip around, once looked for, and what lies inside it as last drawn.
    bool m_clipSearched = false;
    QPointer<QQuickItem> m_clipItem;
    Pieces m_clip;
    QRectF m_clipOutline;
    qreal m_clipRadius = 0;
    QSizeF m_clipSize;
};

#pragma once

#include <QColor>
#include <QObject>

#include <functional>

// The colours of the picture-in-picture panel and its parts for QML: the panel fill, the
// fills laid over video, the consent card. They depend on the appearance and on whether
// the user asked for less transparency; both are read afresh whenever `changed` fires.
class PiPQmlStyle : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool reduceTransparency READ reduceTransparency NOTIFY changed)
    // Whether the desktop composites the panel's clear pixels (DesktopCompositor); without
    // it the panel is square and its fill opaque.
    Q_PROPERTY(bool composited READ composited NOTIFY changed)
    Q_PROPERTY(QColor pipFill READ pipFill NOTIFY changed)
    Q_PROPERTY(QColor panelBorder READ panelBorder NOTIFY changed)
    Q_PROPERTY(QColor overlayFill READ overlayFill NOTIFY changed)
    Q_PROPERTY(QColor cardFill READ cardFill NOTIFY changed)
    Q_PROPERTY(QColor cardText READ cardText NOTIFY changed)
    Q_PROPERTY(QColor plainButtonFill READ plainButtonFill NOTIFY changed)
    Q_PROPERTY(QColor primaryButtonFill READ primaryButtonFill NOTIFY changed)
    Q_PROPERTY(QColor videoBackground READ videoBackground NOTIFY changed)
    Q_PROPERTY(QColor cameraOffFill READ cameraOffFill NOTIFY changed)
    Q_PROPERTY(QColor insetBorder READ insetBorder NOTIFY changed)

public:
    explicit PiPQmlStyle(QObject *parent = nullptr);

    // Where the reduce-transparency wish comes from; false when none is set.
    static void setReduceTransparencySource(std::function<bool()> source);

    bool reduceTransparency() const;
    bool composited() const;
    QColor pipFill() const;
    QColor panelBorder() const;
    QColor overlayFill() const;
    QColor cardFill() const;
    QColor cardText() const;
    QColor plainButtonFill() const;
    QColor primaryButtonFill() const;
    QColor videoBackground() const;
    QColor cameraOffFill() const;
    QColor insetBorder() const;

    // Every style object re-reads its colours.
    static void notifyAll();

signals:
    void changed();
};

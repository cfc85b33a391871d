#pragma once

#include "Platform/Scheduler.h"
#include "UI/Menubar/Panel/MenubarPanelHosting.h"
#include "UI/Menubar/Panel/MenubarPanelPlacement.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariantMap>

#include <functional>
#include <optional>

class QQmlComponent;
class QQmlEngine;

// The dropdown: a frameless tool window above other windows, without a taskbar entry,
// hosting the dropdown's QML root. It takes the root's implicit size, hangs under the tray
// item (where the tray host tells no item frame: where the item was last clicked) and keeps
// its anchored edge while the content grows or shrinks. Its place is always worked out from
// the frame it last asked for, never read back from the window: on X11 a window manager
// taking the shown window into its frame reports it at the frame's corner for a moment.
// Window managers decide where windows go on Wayland, so there the placement is only a
// request. Main thread only.
class MenubarPanel : public QQuickWindow, public MenubarPanelHosting {
    Q_OBJECT
    // Shown, or being placed to show: from positionBelow() until hide(). Views that bring
    // their texts up to date only while someone sees them follow this rather than the
    // window's visibility, so that what changed while it was hidden is in the size the
    // panel is placed and shown at.
    Q_PROPERTY(bool presented READ isPresented NOTIFY presentedChanged)
public:
    // The size asked for when there is no root to measure.
    static constexpr QSize kDefaultSize{300, 400};
    static constexpr std::chrono::milliseconds kRepositionDelay{50};

    struct Environment {
        // Empty: one-shot timers on the continuous clock.
        Scheduler scheduler;
        // Empty: the pointer's position on screen.
        std::function<QPoint()> pointer;
        // The available area (without panels and docks) of the screen around a point.
        // Empty: that screen's, else the primary screen's; an empty rectangle without any.
        std::function<QRect(QPoint)> availableArea;
        // The primary screen's available area. Empty: as availableArea answers for the
        // primary screen.
        std::function<QRect()> primaryArea;
    };

    // The root is made from `component` (its engine must outlive the panel); an error
    // leaves the panel without a root, logged.
    explicit MenubarPanel(QQmlComponent &component, const QVariantMap &initialProperties = {},
                          Environment environment = {});
    MenubarPanel(QQmlEngine &engine, const QUrl &root, const QVariantMap &initialProperties = {},
                 Environment environment = {});
    ~MenubarPanel() override;

    void positionBelow(std::optional<QRect> buttonFrame, Opening opening) override;
    void orderFront() override;
    void hide() override;
    void repositionIfNeeded() override;
    bool isVisible() const override { return QQuickWindow::isVisible(); }
    bool isPresented() const { return m_presented; }

    QQuickItem *rootItem() const { return m_root; }
    // The item frame or pointer of the last placement; none before the first.
    const std::optional<MenubarPanelPlacement::Anchor> &anchor() const { return m_anchor; }
    QSize lastKnownSize() const { return m_lastKnownSize; }

    // Every frame change of the panel goes through here, so a placed panel keeps its
    // anchored edge whoever resizes it.
    void applyFrame(const QRect &requested);

signals:
    void presentedChanged();

protected:
    void hideEvent(QHideEvent *event) override;

private:
    struct Reference {
        std::optional<QRect> item;
        QPoint pointer;
    };

    void setUp();
    void place(const Reference &reference);
    QSize fittingSize() const;
    void contentSizeChanged();
    void setPresented(bool presented);

    Environment m_environment;
    QPointer<QQuickItem> m_root;
    std::optional<Reference> m_reference;
    std::optional<MenubarPanelPlacement::Anchor> m_anchor;
    // Where the pointer was at the last click on a tray item that tells no frame.
    std::optional<QPoint> m_lastTrayClick;
    QSize m_lastKnownSize{kDefaultSize.width(), 0};
    // The frame last asked for.
    QRect m_frame{QPoint(), kDefaultSize};
    bool m_presented = false;
};

#pragma once

#include "UI/Menubar/EndOfPomo/EndOfPomoPresenting.h"
#include "UI/Menubar/EndOfPomo/FloatingCardSlot.h"

#include <QList>
#include <QPointer>
#include <QRect>

#include <functional>
#include <memory>
#include <optional>

class EndOfPomoPanel;
class QQmlEngine;

// Owns the one "Session complete" window. A new card always replaces the window kept
// before; a window is kept hidden when no screen could be found, and the next completion
// builds a fresh one. Main thread only.
class EndOfPomoPanelPresenter : public EndOfPomoPresenting {
public:
    struct Environment {
        // Empty: a QML engine of its own, made on first use.
        QQmlEngine *engine = nullptr;
        // The available area of the screen under the pointer. Empty: the session's.
        std::function<std::optional<QRect>()> areaUnderPointer;
        // The available area of the screen holding `point`, none when no screen does.
        // Empty: the session's screens.
        std::function<std::optional<QRect>(QPoint)> areaAt;
    };

    EndOfPomoPanelPresenter();
    explicit EndOfPomoPanelPresenter(Environment environment);
    ~EndOfPomoPanelPresenter() override;

    bool isShowing() const override;
    void show(const EndOfPomoView &view) override;
    void close() override;
    void bringToFront() override;

    EndOfPomoPanel *panel() const;

private:
    Environment m_environment;
    FloatingCardSlot<EndOfPomoPanel> m_slot;
};

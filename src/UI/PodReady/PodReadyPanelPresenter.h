#pragma once

#include "Platform/Scheduler.h"
#include "UI/Menubar/EndOfPomo/FloatingCardSlot.h"
#include "UI/Menubar/ViewModel/PodReadyPresenting.h"
#include "UI/PodReady/PodReadyPlacement.h"

#include <QDateTime>
#include <QRect>

#include <functional>
#include <optional>

class PodReadyCardContent;
class PodReadyPanel;
class QQmlEngine;
class UserDefaults;

// Puts the pod ready card on screen, one at a time: each card gets a new window, the one
// before is taken down. A card opens where the user last dragged one, while that place
// still meets a screen, else in the primary screen's top-right corner. Main thread only.
class PodReadyPanelPresenter : public PodReadyPresenting {
public:
    // Where the card's last frame is kept.
    static constexpr const char *kFrameKey = "PodReadyPanel";

    struct Environment {
        // Empty: a QML engine of its own, made on first use.
        QQmlEngine *engine = nullptr;
        // Empty: the session's screens.
        std::function<PodReadyPlacement::Screens()> screens;
        // Keeps the card's frame. Null: the standard user defaults.
        UserDefaults *userDefaults = nullptr;
        // The card's countdown: the time and its one-second tick. Empty: the current time
        // and the continuous clock.
        std::function<QDateTime()> now;
        Scheduler repeating;
    };

    PodReadyPanelPresenter();
    explicit PodReadyPanelPresenter(Environment environment);
    ~PodReadyPanelPresenter() override;

    bool show(PodReadyCheck &check) override;
    void close() override;

    PodReadyPanel *panel() const;
    PodReadyCardContent *content() const;
    // The frame the user last left a card at; none before the first move.
    std::optional<QRect> savedFrame() const;

private:
    UserDefaults &defaults() const;
    void saveFrame(const QRect &frame);

    Environment m_environment;
    FloatingCardSlot<PodReadyPanel> m_slot;
};

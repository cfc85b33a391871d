#pragma once

#include "Activity/ActivityState.h"
#include "Preferences/TrayStyle.h"

#include <QString>

#include <memory>
#include <optional>

// What the tray item shows: the logo, a countdown or a progress ring, with the break colour
// and the shared-session, friend and update marks. A value; the drawing belongs to whoever
// shows it (the tray item), which reads `kind()` and the payloads.
class StatusItemPresentation {
public:
    enum class Kind { Badged, OnBreak, Ring, Shared, Timer, FriendFocusing, Logo };

    // The timer the tray item is drawn from.
    struct Pomo {
        enum class Kind { Running, Completed, Stopped };
        Kind kind = Kind::Stopped;
        double remaining = 0; // seconds; Running only
        double total = 0;     // seconds; Running only

        static Pomo running(double remaining, double total) { return {Kind::Running, remaining, total}; }
        static Pomo completed() { return {Kind::Completed, 0, 0}; }
        static Pomo stopped() { return {Kind::Stopped, 0, 0}; }

        friend bool operator==(const Pomo &a, const Pomo &b)
        {
            if (a.kind != b.kind)
                return false;
            return a.kind != Kind::Running || (a.remaining == b.remaining && a.total == b.total);
        }
    };

    static StatusItemPresentation logo() { return StatusItemPresentation(Kind::Logo); }
    static StatusItemPresentation friendFocusing() { return StatusItemPresentation(Kind::FriendFocusing); }
    static StatusItemPresentation timer(QString text);
    static StatusItemPresentation ring(double progress);
    static StatusItemPresentation badged(StatusItemPresentation inner);
    static StatusItemPresentation onBreak(StatusItemPresentation inner);
    static StatusItemPresentation shared(StatusItemPresentation inner);

    // The base presentation of a timer before any mark: the logo when nothing runs, else a
    // countdown ("%02d:%02d", remaining truncated, minutes unbounded) or a ring.
    static StatusItemPresentation unbadged(const Pomo &pomo, TrayStyle style);
    // The base with its marks, nested as badged(shared(onBreak(base))); the friend mark only
    // on the logo, the break and shared marks only on a running timer. `activity` does not
    // change the result.
    static StatusItemPresentation make(ActivityState activity, const Pomo &pomo, TrayStyle style, bool updatePending,
                                       bool friendFocusing, bool sessionShared, bool onBreak);

    Kind kind() const { return m_kind; }
    // Timer: the countdown text.
    const QString &text() const { return m_text; }
    // Ring: 0 to 1.
    double progress() const { return m_progress; }
    // Badged, OnBreak, Shared: the wrapped presentation.
    const StatusItemPresentation *inner() const { return m_inner.get(); }

    // A countdown, or the break colour of one.
    bool isCountdown() const;
    // What a screen reader says as the item's value; nothing for the plain logo.
    std::optional<QString> accessibilityValue() const;
    // The tray item's name for screen readers.
    static QString accessibilityLabel() { return QStringLiteral("Wendelbrook"); }

    friend bool operator==(const StatusItemPresentation &a, const StatusItemPresentation &b);

private:
    explicit StatusItemPresentation(Kind kind)
        : m_kind(kind)
    {
    }
    StatusItemPresentation(Kind kind, StatusItemPresentation inner);

    Kind m_kind;
    QString m_text;
    double m_progress = 0;
    std::shared_ptr<const StatusItemPresentation> m_inner;
};

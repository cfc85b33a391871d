#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <map>
#include <utility>
#include <vector>

// The video program's frames, handed to the views at the ticks of a steady pace instead of
// each as it comes: what came of every track since the last tick is shown in one turn, so a
// window with several tiles repaints once for all of them, and of frames that came faster
// than the pace only the newest is shown. The program sends a track's next frame once its
// last was taken, which is said at the tick that showed it; of the user's own picture only
// every kOwnTicks-th tick: a small preview of oneself needs fewer frames than the faces of
// others, and each one costs a repaint. So that it costs none of its own, an own frame waits
// up to kOwnWait ticks for a peer's to be shown with, and its take is said with a peer's tick
// too (from kOwnTicks - 2 ticks after it was shown, kOwnTicks - 1 at the latest), the next
// one shown no sooner than kOwnTicks after it. One thread only (the video channel's reading
// thread in the application).
class VideoFramePacer : public QObject {
    Q_OBJECT
public:
    using Frames = std::vector<std::pair<qint64, QImage>>;
    // Runs once a tick with the frames to show, each track's newest, in the order of the
    // tracks' numbers, and the tracks whose frames are taken now. The pacer is done with the
    // tick by then: `due` may clear or destroy it.
    using Due = std::function<void(Frames frames, std::vector<qint64> taken)>;

    static constexpr std::chrono::milliseconds kTick{33};
    static constexpr int kOwnTicks = 4;
    // A peer's frames come every other tick.
    static constexpr int kOwnWait = 2;

    explicit VideoFramePacer(Due due, QObject *parent = nullptr);

    // A frame of `track`, the user's own picture when `own`, replacing one not shown yet.
    void offer(qint64 track, QImage frame, bool own);
    // Frames not shown and takens not said are dropped: their program has gone.
    void clear();

private:
    qint64 tickNow() const;
    // The first tick an own track's next frame may be shown at.
    qint64 ownFrom(qint64 track) const;
    // Waits for the earliest tick something is due at.
    void schedule();
    void tick();

    Due m_due;
    QElapsedTimer m_clock;
    QTimer m_timer;
    // The tick the timer waits for, while it runs.
    qint64 m_scheduled = -1;
    struct Offered {
        QImage frame;
        bool own = false;
        // The tick it came in.
        qint64 came = 0;
    };
    std::map<qint64, Offered> m_frames;
    // Own tracks shown and not taken yet, with the tick their take is due at.
    std::map<qint64, qint64> m_ownTaken;
    // The tick each own track was last shown at.
    std::map<qint64, qint64> m_ownShown;
};

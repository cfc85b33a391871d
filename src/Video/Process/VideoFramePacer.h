#pragma once

#include <QImage>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <map>
#include <utility>
#include <vector>

// The video program's frames, handed to the views in shows: what came of every track since
// the last show goes in one turn, so a window with several tiles repaints once for all of
// them, and of frames that came faster than they were shown only the newest is. A peer's
// frame is shown as soon as every peer still sending has one waiting, and kMergeWait after it
// came at the latest: peers' frames that come apart settle into one repaint together, and a
// lone peer's frame goes at once, with no timer of its own to wake for. The program sends a
// track's next frame once its last was taken, which is said with the show; of the user's own
// picture a frame is shown no sooner than kOwnTicks ticks after the last (kOwnTicks - 1 with
// another's show): a small preview of oneself needs fewer frames than the faces of others, and
// each one costs a repaint. So that it costs none of its own, an own frame waits up to kOwnWait
// ticks for a peer's to be shown with, and its take rides on another show too (from a tick
// after it was shown, kOwnTicks - 1 ticks at the latest). One thread only (the video channel's
// reading thread in the application).
class VideoFramePacer : public QObject {
    Q_OBJECT
public:
    using Frames = std::vector<std::pair<qint64, QImage>>;
    // Runs once a show with the frames to show, each track's newest, in the order of the
    // tracks' numbers, and the tracks whose frames are taken now. The pacer is done with the
    // show by then: `due` may destroy it.
    using Due = std::function<void(Frames frames, std::vector<qint64> taken)>;

    // The unit the own picture is paced in: a display's refresh at 30 Hz.
    static constexpr std::chrono::milliseconds kTick{33};
    static constexpr int kOwnTicks = 4;
    // A peer's frames come every other tick.
    static constexpr int kOwnWait = 2;
    // The longest a peer's frame waits for other peers' to share its repaint.
    static constexpr std::chrono::milliseconds kMergeWait{33};
    // A peer whose last frame came longer ago than this is not waited for: its picture has
    // stopped, or it has gone.
    static constexpr std::chrono::milliseconds kStillSending{250};

    // `now` reads the clock the pacer keeps its moments on, in ms, steady; empty: its own,
    // started here.
    explicit VideoFramePacer(Due due, QObject *parent = nullptr, std::function<qint64()> now = {});

    // A frame of `track`, the user's own picture when `own`, replacing one not shown yet.
    void offer(qint64 track, QImage frame, bool own);

private:
    // Shows what is due now, or waits for the earliest moment something will be.
    void settle();
    // `ticks` after an own track was last shown: 0 if it never was.
    qint64 ownFrom(qint64 track, int ticks) const;

    Due m_due;
    std::function<qint64()> m_now;
    QTimer m_timer;
    struct Offered {
        QImage frame;
        bool own = false;
        // When it came, in ms of the clock.
        qint64 came = 0;
    };
    std::map<qint64, Offered> m_frames;
    // When each peer track's last frame came.
    std::map<qint64, qint64> m_peerCame;
    // Own tracks shown and not taken yet, with when their take is due.
    std::map<qint64, qint64> m_ownTaken;
    // When each own track was last shown.
    std::map<qint64, qint64> m_ownShown;
};

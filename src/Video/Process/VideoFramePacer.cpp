#include "Video/Process/VideoFramePacer.h"

#include <QElapsedTimer>

#include <algorithm>
#include <limits>

VideoFramePacer::VideoFramePacer(Due due, QObject *parent, std::function<qint64()> now)
    : QObject(parent)
    , m_due(std::move(due))
    , m_now(std::move(now))
{
    if (!m_now) {
        QElapsedTimer clock;
        clock.start();
        m_now = [clock] { return clock.elapsed(); };
    }
    m_timer.setSingleShot(true);
    // A coarse timer may fire a little before its moment, which would find nothing due yet.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &VideoFramePacer::settle);
}

void VideoFramePacer::offer(qint64 track, QImage frame, bool own)
{
    const qint64 now = m_now();
    m_frames[track] = Offered{std::move(frame), own, now};
    if (!own)
        m_peerCame[track] = now;
    settle();
}

qint64 VideoFramePacer::ownFrom(qint64 track, int ticks) const
{
    const auto shown = m_ownShown.find(track);
    return shown == m_ownShown.end() ? 0 : shown->second + ticks * kTick.count();
}

void VideoFramePacer::settle()
{
    const qint64 now = m_now();
    const qint64 tick = kTick.count();
    // Whether a peer still sending has no frame here yet: the others' wait for it.
    bool awaiting = false;
    for (auto peer = m_peerCame.begin(); peer != m_peerCame.end();) {
        if (now - peer->second > kStillSending.count() && !m_frames.count(peer->first)) {
            peer = m_peerCame.erase(peer);
            continue;
        }
        awaiting = awaiting || !m_frames.count(peer->first);
        ++peer;
    }
    const bool peersSending = !m_peerCame.empty();
    // When an own frame is shown with no other show to ride on.
    const auto ownAlone = [&](qint64 track, const Offered &offered) {
        return std::max(offered.came + (peersSending ? kOwnWait * tick : 0), ownFrom(track, kOwnTicks));
    };

    // Whether anything is due now, and otherwise the earliest moment something will be.
    bool due = false;
    qint64 next = std::numeric_limits<qint64>::max();
    const auto dueAt = [&](qint64 at) {
        if (at <= now)
            due = true;
        else
            next = std::min(next, at);
    };
    for (const auto &[track, offered] : m_frames) {
        if (!offered.own)
            dueAt(awaiting ? offered.came + kMergeWait.count() : offered.came);
        else
            dueAt(ownAlone(track, offered));
    }
    for (const auto &[track, at] : m_ownTaken)
        dueAt(at);
    if (!due) {
        if (next == std::numeric_limits<qint64>::max())
            m_timer.stop();
        else
            m_timer.start(int(next - now));
        return;
    }

    // A repaint is coming: all that may go with it goes.
    Frames frames;
    std::vector<qint64> taken;
    next = std::numeric_limits<qint64>::max();
    // Another show's rides are said early, a show of their own costing a turn of the views'
    // thread for nothing else: an own take from a tick after its frame was shown, an own frame
    // a tick before its time. Peers' shows come about every other tick, so every other one
    // takes the own picture along.
    for (auto taking = m_ownTaken.begin(); taking != m_ownTaken.end();) {
        if (now < ownFrom(taking->first, 1)) {
            next = std::min(next, taking->second);
            ++taking;
            continue;
        }
        taken.push_back(taking->first);
        taking = m_ownTaken.erase(taking);
    }
    for (auto offered = m_frames.begin(); offered != m_frames.end();) {
        const qint64 track = offered->first;
        if (offered->second.own && now < ownFrom(track, kOwnTicks - 1)) {
            next = std::min(next, ownAlone(track, offered->second));
            ++offered;
            continue;
        }
        frames.emplace_back(track, std::move(offered->second.frame));
        if (offered->second.own) {
            m_ownShown[track] = now;
            m_ownTaken[track] = now + (kOwnTicks - 1) * tick;
            next = std::min(next, now + (kOwnTicks - 1) * tick);
        } else {
            taken.push_back(track);
        }
        offered = m_frames.erase(offered);
    }
    if (next == std::numeric_limits<qint64>::max())
        m_timer.stop();
    else
        m_timer.start(int(std::max<qint64>(0, next - now)));
    // Copied: `due` may destroy this pacer, or offer it another frame.
    const Due handler = m_due;
    handler(std::move(frames), std::move(taken));
}

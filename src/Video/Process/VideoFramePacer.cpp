#include "Video/Process/VideoFramePacer.h"

#include <algorithm>

VideoFramePacer::VideoFramePacer(Due due, QObject *parent)
    : QObject(parent)
    , m_due(std::move(due))
{
    m_clock.start();
    m_timer.setSingleShot(true);
    // A coarse timer may fire a little before its tick, which would find the tick not come.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &VideoFramePacer::tick);
}

qint64 VideoFramePacer::tickNow() const
{
    return m_clock.elapsed() / kTick.count();
}

void VideoFramePacer::offer(qint64 track, QImage frame, bool own)
{
    m_frames[track] = Offered{std::move(frame), own, tickNow()};
    schedule();
}

void VideoFramePacer::clear()
{
    m_frames.clear();
    m_ownTaken.clear();
    m_ownShown.clear();
    m_timer.stop();
    m_scheduled = -1;
}

void VideoFramePacer::schedule()
{
    // Ticks fall on one grid of the clock: frames of tracks that come apart within a tick's
    // time are shown together.
    qint64 next = -1;
    const auto atTheLatest = [&next](qint64 tick) { next = next < 0 ? tick : std::min(next, tick); };
    for (const auto &[track, offered] : m_frames)
        atTheLatest(offered.own ? std::max(offered.came + kOwnWait, ownFrom(track)) : offered.came + 1);
    for (const auto &[track, due] : m_ownTaken)
        atTheLatest(due);
    if (next < 0) {
        m_timer.stop();
        m_scheduled = -1;
        return;
    }
    if (m_timer.isActive() && m_scheduled <= next)
        return;
    m_scheduled = next;
    m_timer.start(std::max<qint64>(0, next * kTick.count() - m_clock.elapsed()));
}

qint64 VideoFramePacer::ownFrom(qint64 track) const
{
    const auto shown = m_ownShown.find(track);
    return shown == m_ownShown.end() ? 0 : shown->second + kOwnTicks;
}

void VideoFramePacer::tick()
{
    m_scheduled = -1;
    const qint64 now = tickNow();
    Frames frames;
    std::vector<qint64> taken;
    for (auto due = m_ownTaken.begin(); due != m_ownTaken.end();) {
        // With this tick, a tick early: a tick of its own would cost a turn of the views'
        // thread for nothing else.
        if (due->second > now + 1) {
            ++due;
            continue;
        }
        taken.push_back(due->first);
        due = m_ownTaken.erase(due);
    }
    for (auto offered = m_frames.begin(); offered != m_frames.end();) {
        const qint64 track = offered->first;
        if (offered->second.own && now < ownFrom(track)) {
            ++offered;
            continue;
        }
        frames.emplace_back(track, std::move(offered->second.frame));
        if (offered->second.own) {
            m_ownShown[track] = now;
            m_ownTaken[track] = now + kOwnTicks - 1;
        } else {
            taken.push_back(track);
        }
        offered = m_frames.erase(offered);
    }
    schedule();
    if (frames.empty() && taken.empty())
        return;
    // Copied: `due` may destroy this pacer.
    const Due handler = m_due;
    handler(std::move(frames), std::move(taken));
}

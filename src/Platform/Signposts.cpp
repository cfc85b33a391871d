/*
 * Times named intervals: a begin and an end are stamped with the continuous clock, sent as events
 * to one shared recorder, and the length is logged at the end. Only the id ties the two events
 * together, so the state from beginInterval() has to come back to endInterval(). The id counter
 * and the event list have no lock, so calls belong on one thread.
 */
#include "Platform/Signposts.h"

#include "Logging/Logger.h"

#include <QSet>

Signposter::Signposter(QString category)
    : m_category(std::move(category))
{
}

Signposter::IntervalState Signposter::beginInterval(const QString &name)
{
    // One counter serves all signposters, so ids stay unique across categories, as the recorder
    // pairs events by id alone.
    static quint64 nextId = 1;
    IntervalState state{nextId++, name, ContinuousClock::now()};
    SignpostRecorder::shared().record({m_category, name, state.id, SignpostRecorder::Kind::Begin, state.begun});
    return state;
}

void Signposter::endInterval(const IntervalState &state)
{
    const ContinuousInstant now = ContinuousClock::now();
    SignpostRecorder::shared().record({m_category, state.name, state.id, SignpostRecorder::Kind::End, now});
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - state.begun);
    Logger::shared().debug(m_category, {"Interval ", pub(state.name), " took ", pub(qint64(elapsed.count())), " ms"});
}

namespace Signposts {
// Built on first use and kept until the process exits, so the pointer a SignpostInterval holds
// stays valid.
Signposter &app()
{
    static Signposter s(QStringLiteral("app"));
    return s;
}
Signposter &sync()
{
    static Signposter s(QStringLiteral("sync"));
    return s;
}
Signposter &video()
{
    static Signposter s(QStringLiteral("video"));
    return s;
}
Signposter &websocket()
{
    static Signposter s(QStringLiteral("websocket"));
    return s;
}
} // namespace Signposts

SignpostInterval::SignpostInterval(Signposter &signposter, QString name)
    : m_signposter(&signposter)
    , m_name(std::move(name))
{
}

void SignpostInterval::begin()
{
    end();
    m_state = m_signposter->beginInterval(m_name);
}

void SignpostInterval::end()
{
    if (!m_state)
        return;
    // The state is copied and cleared first, so the interval already counts as closed while its
    // end is recorded.
    const Signposter::IntervalState state = *m_state;
    m_state.reset();
    m_signposter->endInterval(state);
}

SignpostRecorder &SignpostRecorder::shared()
{
    static SignpostRecorder recorder;
    return recorder;
}

void SignpostRecorder::record(Event event)
{
    if (m_events.size() >= kCapacity) {
        // Forget the older half, except the begins of intervals still open: a connection
        // interval can stay open for days while sync intervals come and go around it.
        QSet<quint64> ended;
        for (const Event &e : m_events) {
            if (e.kind == Kind::End)
                ended.insert(e.id);
        }
        QList<Event> kept;
        kept.reserve(kCapacity);
        for (qsizetype i = 0; i < m_events.size(); ++i) {
            const Event &e = m_events[i];
            // At 4096 events, indexes 2048 to 4095 stay, and of the older ones only begins without
            // an end. An end follows its begin, so wherever an end is dropped its begin goes too,
            // and no finished interval looks open afterwards.
            if (i >= kCapacity / 2 || (e.kind == Kind::Begin && !ended.contains(e.id)))
                kept.append(e);
        }
        m_events = std::move(kept);
    }
    m_events.append(std::move(event));
}

QList<QPair<QString, QString>> SignpostRecorder::openIntervals() const
{
    QSet<quint64> ended;
    for (const Event &e : m_events) {
        if (e.kind == Kind::End)
            ended.insert(e.id);
    }
    QList<QPair<QString, QString>> open;
    for (const Event &e : m_events) {
        if (e.kind == Kind::Begin && !ended.contains(e.id))
            open.append({e.category, e.name});
    }
    return open;
}

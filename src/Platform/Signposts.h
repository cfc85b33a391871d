#pragma once

#include "Platform/ContinuousClock.h"

#include <QList>
#include <QString>

#include <optional>

// Named timing intervals. Each interval is recorded by SignpostRecorder (which tests and
// diagnostics read) and, with debug logging on, written as a debug line with its length.
class Signposter {
public:
    struct IntervalState {
        quint64 id = 0;
        QString name;
        ContinuousInstant begun;
    };

    explicit Signposter(QString category);
    const QString &category() const { return m_category; }

    IntervalState beginInterval(const QString &name);
    void endInterval(const IntervalState &state);

private:
    QString m_category;
};

namespace Signposts {
Signposter &app();
Signposter &sync();
Signposter &video();
Signposter &websocket();
} // namespace Signposts

// An owner's one open interval of a given name: beginning again ends the open one
// first, and ending twice ends it once.
class SignpostInterval {
public:
    SignpostInterval(Signposter &signposter, QString name);
    SignpostInterval(const SignpostInterval &) = delete;
    SignpostInterval &operator=(const SignpostInterval &) = delete;
    void begin();
    void end();
    bool isOpen() const { return m_state.has_value(); }

private:
    Signposter *m_signposter;
    QString m_name;
    std::optional<Signposter::IntervalState> m_state;
};

class SignpostRecorder {
public:
    enum class Kind { Begin, End };
    struct Event {
        QString category;
        QString name;
        quint64 id = 0;
        Kind kind = Kind::Begin;
        ContinuousInstant at;
    };

    static SignpostRecorder &shared();

    void record(Event event);
    QList<Event> events() const { return m_events; }
    // Intervals begun and not yet ended, as (category, name).
    QList<QPair<QString, QString>> openIntervals() const;
    void clear() { m_events.clear(); }

private:
    static constexpr qsizetype kCapacity = 4096;
    QList<Event> m_events;
};

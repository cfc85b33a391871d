#pragma once

#include <QString>

#include <cstdint>
#include <map>

// Process activities: declarations that the process is doing work the user asked for, so
// that a system which throttles idle background programs leaves it alone. Linux throttles
// no background program this way, so nothing reaches the system here; the activities are
// only recorded (and logged at debug level), which keeps the callers' hold-and-release
// discipline visible and testable.
//
// Main thread only.
class ProcessActivity {
public:
    using Token = std::uint64_t;
    using Options = std::uint64_t;

    // Every user-initiated bit except the one that also keeps the machine from idle sleep.
    static constexpr Options kUserInitiatedAllowingIdleSystemSleep = 0x00EFFFFFull;

    struct Activity {
        Options options = 0;
        QString reason;

        friend bool operator==(const Activity &, const Activity &) = default;
    };

    // The application's one record.
    static ProcessActivity &shared();

    // Begins an activity; the token ends it.
    Token beginActivity(Options options, const QString &reason);
    // Ends the activity of `token`; an unknown or already ended token is ignored.
    void endActivity(Token token);

    // Activities begun and not yet ended, by token.
    const std::map<Token, Activity> &held() const { return m_held; }
    int beginCount() const { return m_beginCount; }
    int endCount() const { return m_endCount; }

private:
    std::map<Token, Activity> m_held;
    Token m_nextToken = 0;
    int m_beginCount = 0;
    int m_endCount = 0;
};

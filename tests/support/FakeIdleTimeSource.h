#pragma once

#include "Platform/ContinuousNow.h"
#include "Platform/Desktop/IdleTimeSource.h"

#include <functional>
#include <memory>

// The session's idle time as the test plays it: input() marks now as the last input;
// while `answers` is false the source cannot tell. Answers at once. With `watches` set it
// also watches for the next input, which input() reports and loseWatch() ends unseen.
class FakeIdleTimeSource : public IdleTimeSource {
public:
    FakeIdleTimeSource(ContinuousNow now, QString name = QStringLiteral("fake"));

    QString name() const override { return m_name; }
    QCoro::Task<std::optional<std::chrono::milliseconds>> idleTime() override;
    Cancel watchNextInput(std::function<void(bool sawInput)> done) override;

    void input();
    void loseWatch();
    bool isWatching() const { return bool(m_watch); }

    bool answers = true;
    bool watches = false;
    int readings = 0;
    int watchesStarted = 0;

private:
    ContinuousNow m_now;
    QString m_name;
    ContinuousInstant m_lastInput;
    std::function<void(bool)> m_watch;
    std::shared_ptr<bool> m_watchAlive;
};

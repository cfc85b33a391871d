#pragma once

#include "Platform/ContinuousNow.h"
#include "Platform/IdleTimeSource.h"

// The session's idle time as the test plays it: input() marks now as the last input;
// while `answers` is false the source cannot tell. Answers at once.
class FakeIdleTimeSource : public IdleTimeSource {
public:
    FakeIdleTimeSource(ContinuousNow now, QString name = QStringLiteral("fake"));

    QString name() const override { return m_name; }
    QCoro::Task<std::optional<std::chrono::milliseconds>> idleTime() override;

    void input() { m_lastInput = m_now(); }

    bool answers = true;
    int readings = 0;

private:
    ContinuousNow m_now;
    QString m_name;
    ContinuousInstant m_lastInput;
};

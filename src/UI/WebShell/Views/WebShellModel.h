#pragma once

#include "Platform/Scheduler.h"
#include "UI/WebShell/Views/WebShellPhase.h"

#include <QObject>

#include <chrono>

// The web-app window's observable state: its phase, whether the current loading phase
// has lasted long enough to call slow, and a counter raised on every appearance change.
// The window controller writes it; the status overlay reads it. Main thread only.
class WebShellModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isSlow READ isSlow NOTIFY isSlowChanged)
    Q_PROPERTY(int themeVersion READ themeVersion NOTIFY themeVersionChanged)
public:
    static constexpr std::chrono::milliseconds kSlowAfter{10'000};

    // An empty scheduler means the continuous clock's.
    explicit WebShellModel(std::chrono::milliseconds slowAfter = kSlowAfter, Scheduler scheduler = {},
                           QObject *parent = nullptr);
    ~WebShellModel() override;

    const WebShellPhase &phase() const { return m_phase; }
    // Every assignment, of the same phase too, clears the slow flag and, while loading,
    // restarts the slow delay; observers hear only of a different phase.
    void setPhase(WebShellPhase phase);

    bool isSlow() const { return m_isSlow; }
    void setIsSlow(bool isSlow);

    int themeVersion() const { return m_themeVersion; }
    void setThemeVersion(int version);

signals:
    void phaseChanged();
    void isSlowChanged();
    void themeVersionChanged();

private:
    void watchLoading();

    std::chrono::milliseconds m_slowAfter;
    Scheduler m_scheduler;
    Cancel m_cancelSlow;
    WebShellPhase m_phase;
    bool m_isSlow = false;
    int m_themeVersion = 0;
};

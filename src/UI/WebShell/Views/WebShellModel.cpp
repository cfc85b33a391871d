/*
 * Keeps the phase, the slow flag and the theme counter, and runs the delay that sets the flag. The
 * model holds one pending delay at most: each phase assignment cancels the last before another may
 * start.
 */
#include "UI/WebShell/Views/WebShellModel.h"

#include "Platform/Scheduling.h"

#include <QPointer>

WebShellModel::WebShellModel(std::chrono::milliseconds slowAfter, Scheduler scheduler, QObject *parent)
    : QObject(parent)
    , m_slowAfter(slowAfter)
    , m_scheduler(scheduler ? std::move(scheduler) : Scheduling::continuous())
{
}

WebShellModel::~WebShellModel()
{
    if (m_cancelSlow)
        m_cancelSlow();
}

void WebShellModel::setPhase(WebShellPhase phase)
{
    // Compared before the assignment, since afterwards the two would match.
    const bool changed = !(phase == m_phase);
    m_phase = phase;
    if (changed)
        emit phaseChanged();
    watchLoading();
}

void WebShellModel::setIsSlow(bool isSlow)
{
    if (isSlow == m_isSlow)
        return;
    m_isSlow = isSlow;
    emit isSlowChanged();
}

void WebShellModel::setThemeVersion(int version)
{
    if (version == m_themeVersion)
        return;
    m_themeVersion = version;
    emit themeVersionChanged();
}

void WebShellModel::watchLoading()
{
    if (m_cancelSlow) {
        m_cancelSlow();
        m_cancelSlow = {};
    }
    setIsSlow(false);
    if (m_phase.kind != WebShellPhase::Kind::Loading)
        return;
    // Should the callback run after the model is gone, the guarded pointer is null and it does
    // nothing.
    QPointer<WebShellModel> self(this);
    m_cancelSlow = m_scheduler(m_slowAfter, [self] {
        if (self)
            self->setIsSlow(true);
    });
}

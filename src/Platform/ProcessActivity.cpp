/*
 * Records running activities under tokens in one process-wide map and logs each begin and each
 * effective end.
 */
#include "Platform/ProcessActivity.h"

#include "Logging/Logger.h"

namespace {

const QString kProcessActivityComponent = QStringLiteral("app");

} // namespace

ProcessActivity &ProcessActivity::shared()
{
    static ProcessActivity activity;
    return activity;
}

ProcessActivity::Token ProcessActivity::beginActivity(Options options, const QString &reason)
{
    // Incremented first, so tokens start at 1.
    const Token token = ++m_nextToken;
    m_held.emplace(token, Activity{options, reason});
    ++m_beginCount;
    Logger::shared().debug(kProcessActivityComponent, {"Activity ", pub(qulonglong(token)), " begun: ", pub(reason)});
    return token;
}

void ProcessActivity::endActivity(Token token)
{
    // Leaving here on a repeated end keeps m_beginCount - m_endCount equal to m_held.size().
    if (m_held.erase(token) == 0)
        return;
    ++m_endCount;
    Logger::shared().debug(kProcessActivityComponent, {"Activity ", pub(qulonglong(token)), " ended"});
}

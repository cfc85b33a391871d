#pragma once

#include "Logging/Logger.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// Collects what Logger::shared() sends to the system log while it lives, and puts the
// logger back as it found it afterwards. Lines arrive as the system log gets them:
// redacted, unless revealValues is set.
class LogCapture {
public:
    struct Line {
        Logger::LogLevel level;
        QString component;
        QString text;
    };

    explicit LogCapture(bool debugEnabled = true, bool revealValues = false)
        : m_wasDebugEnabled(Logger::shared().isDebugEnabled())
        , m_previousSink(Logger::shared().systemSink)
        , m_previousReveal(Logger::shared().systemLogRevealsValues)
    {
        Logger &logger = Logger::shared();
        logger.configure(debugEnabled);
        logger.systemLogRevealsValues = revealValues;
        logger.systemSink = [this](Logger::LogLevel level, const QString &component, const QString &text) {
            m_lines.push_back({level, component, text});
        };
    }

    ~LogCapture()
    {
        Logger &logger = Logger::shared();
        logger.systemSink = m_previousSink;
        logger.systemLogRevealsValues = m_previousReveal;
        logger.configure(m_wasDebugEnabled);
    }

    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    const std::vector<Line> &lines() const { return m_lines; }
    void clear() { m_lines.clear(); }

    // Texts of one component's lines at one level, in order.
    QStringList texts(const QString &component, Logger::LogLevel level) const
    {
        QStringList out;
        for (const Line &line : m_lines) {
            if (line.component == component && line.level == level)
                out.append(line.text);
        }
        return out;
    }

private:
    bool m_wasDebugEnabled;
    std::function<void(Logger::LogLevel, const QString &, const QString &)> m_previousSink;
    bool m_previousReveal;
    std::vector<Line> m_lines;
};

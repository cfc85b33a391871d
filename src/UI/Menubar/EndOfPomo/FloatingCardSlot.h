#pragma once

#include <QList>
#include <QPointer>
#include <QQmlEngine>

#include <memory>

// Holds the one window of a kind of floating card and the QML engine its cards come from.
// A window taken down may be the one whose button asked for that, so it is hidden now and
// deleted at the next turn of the event loop; any still waiting go with the slot. The
// windows' items come from the engine, so the windows go before it. Main thread only.
template <typename Window>
class FloatingCardSlot {
public:
    // `engine` null: an engine of the slot's own, made on first use.
    explicit FloatingCardSlot(QQmlEngine *engine = nullptr)
        : m_engine(engine)
    {
    }
    FloatingCardSlot(const FloatingCardSlot &) = delete;
    FloatingCardSlot &operator=(const FloatingCardSlot &) = delete;

    ~FloatingCardSlot()
    {
        delete m_current;
        for (const QPointer<Window> &window : std::as_const(m_retired))
            delete window;
    }

    QQmlEngine &engine()
    {
        if (m_engine)
            return *m_engine;
        if (!m_ownEngine)
            m_ownEngine = std::make_unique<QQmlEngine>();
        return *m_ownEngine;
    }

    Window *current() const { return m_current; }

    // Takes the current window down and holds `window` in its place.
    Window *replace(Window *window)
    {
        retire();
        m_current = window;
        return window;
    }

    void retire()
    {
        if (!m_current)
            return;
        m_current->hide();
        m_current->deleteLater();
        m_retired.removeAll(nullptr);
        m_retired.append(m_current);
        m_current = nullptr;
    }

private:
    QQmlEngine *m_engine;
    std::unique_ptr<QQmlEngine> m_ownEngine;
    QPointer<Window> m_current;
    QList<QPointer<Window>> m_retired;
};

#pragma once

#include <QList>
#include <QProcess>
#include <QString>

class QWindow;

// A real window manager (openbox) on the test's X display, for what only happens under
// one: windows taking and giving up the keyboard, focus returning to the last window.
// Tests named tst_*Desktop run on a display of their own (xvfb-run), so the manager is
// theirs alone; it is stopped when this object goes.
class WindowManager {
public:
    WindowManager() = default;
    ~WindowManager();
    WindowManager(const WindowManager &) = delete;
    WindowManager &operator=(const WindowManager &) = delete;

    // Starts openbox and waits until it manages the display and handles what is asked of it.
    // False with skipReason() when openbox is not installed or there is no X display; false
    // with failure() when it did not come up.
    bool start();
    bool isRunning() const { return m_process.state() == QProcess::Running; }
    const QString &skipReason() const { return m_skipReason; }
    const QString &failure() const { return m_failure; }

    // The window that holds the X server's keyboard focus, as an id; 0 when none.
    static quintptr inputFocus();
    // Whether a window manager announces itself on the display (_NET_SUPPORTING_WM_CHECK).
    static bool isManaged();
    // The windows the manager manages, from the bottom of its stack to the top
    // (_NET_CLIENT_LIST_STACKING).
    static QList<quintptr> stacking();
    // Waits until the manager has handled what this process asked of it so far (windows
    // shown, raised, moved): it answers a request sent after them, and handles its requests
    // in order. False when it did not answer in time.
    static bool sync();

private:
    QProcess m_process;
    QString m_skipReason;
    QString m_failure;
};

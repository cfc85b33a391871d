#pragma once

#include "Platform/Scheduler.h"
#include "UI/Menubar/Panel/OutsideClickMonitoring.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>

class QWindow;

// Reports clicks that may lie outside the dropdown. Desktop sessions give normal
// applications no way to see clicks in other programs, so a click elsewhere shows as the
// panel losing activation (reported with the window that took it, null when another
// program did); presses in this application's own windows come from an event filter,
// except on the XEmbed tray item, whose click toggles the panel by itself. The handler
// decides with OutsideClickRule. Main thread only.
class EventMonitor : public QObject, public OutsideClickMonitoring {
    Q_OBJECT
public:
    // Called with the window clicked or activated instead of the panel; null for another
    // program.
    using Handler = std::function<void(QWindow *window)>;

    // How long a loss of activation waits to be taken back when the panel has not been
    // activated since the watch began. X11 reports a window's focus loss only once no
    // other window of ours has taken focus, which Qt waits 400 ms for: a panel hidden and
    // shown again within that wait may hear of its last showing's end after it was shown,
    // and then be activated.
    static constexpr std::chrono::milliseconds kUnconfirmedDeactivationWait{300};

    EventMonitor(QWindow &panel, Handler handler, QObject *parent = nullptr, Scheduler scheduler = {});
    ~EventMonitor() override;

    void start() override;
    void stop() override;
    bool isWatchingActivation() const { return bool(m_activation); }
    bool isFilteringClicks() const { return m_filtering; }
    // The window Qt's XEmbed tray item is drawn in; presses there are not reported.
    static bool isTrayIconWindow(const QWindow *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void reportDeactivation();
    void cancelUnconfirmedDeactivation();

    QPointer<QWindow> m_panel;
    Handler m_handler;
    QMetaObject::Connection m_activation;
    bool m_filtering = false;
    Scheduler m_scheduler;
    bool m_activatedSinceStart = false;
    Cancel m_unconfirmedDeactivation;
};

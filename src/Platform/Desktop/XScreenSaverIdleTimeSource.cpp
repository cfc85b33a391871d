#include "Platform/Desktop/XScreenSaverIdleTimeSource.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>
#include <X11/extensions/sync.h>

#include <cstdint>
#include <cstring>
#include <map>

namespace {

Display *applicationDisplay()
{
    auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!application)
        return nullptr;
    auto *x11 = application->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

// The alarms set on the display's idle-time counter, each waiting for the counter to drop,
// which it does at the next input. The server tells of a triggered alarm in an event on the
// application's own connection, which Qt hands to native event filters.
class IdleAlarms : public QAbstractNativeEventFilter {
public:
    // Null where the display has no synchronisation extension or no idle-time counter.
    // Made for the display first asked about, the application's only one, and never
    // destroyed: at exit the display is gone before static objects are.
    static IdleAlarms *forDisplay(Display *display)
    {
        static IdleAlarms *const alarms = [display]() -> IdleAlarms * {
            XSyncCounter counter = 0;
            int eventBase = 0;
            return idleCounter(display, counter, eventBase) ? new IdleAlarms(display, counter, eventBase) : nullptr;
        }();
        return alarms && alarms->m_display == display ? alarms : nullptr;
    }

    // The alarm set, or 0 where the server refused it.
    XSyncAlarm add(std::function<void(bool)> done)
    {
        XSyncValue idle;
        if (!XSyncQueryCounter(m_display, m_counter, &idle))
            return 0;
        // Fires once the counter is at or below one millisecond less than now: at the next
        // input, which sets it back to zero. Idle for under a millisecond, it fires at once.
        XSyncValue threshold;
        XSyncValue minusOne;
        XSyncIntToValue(&minusOne, -1);
        int overflow = 0;
        XSyncValueAdd(&threshold, idle, minusOne, &overflow);
        if (XSyncValueIsNegative(threshold))
            XSyncIntToValue(&threshold, 0);

        XSyncAlarmAttributes attributes{};
        attributes.trigger.counter = m_counter;
        attributes.trigger.value_type = XSyncAbsolute;
        attributes.trigger.test_type = XSyncNegativeComparison;
        attributes.trigger.wait_value = threshold;
        XSyncIntToValue(&attributes.delta, 0);
        const unsigned long fields = XSyncCACounter | XSyncCAValueType | XSyncCATestType | XSyncCAValue | XSyncCADelta;
        const XSyncAlarm alarm = XSyncCreateAlarm(m_display, fields, &attributes);
        if (!alarm)
            return 0;
        XFlush(m_display);
        if (m_waiting.empty())
            QCoreApplication::instance()->installNativeEventFilter(this);
        m_waiting.emplace(alarm, std::move(done));
        return alarm;
    }

    void remove(XSyncAlarm alarm)
    {
        if (m_waiting.erase(alarm) == 0)
            return;
        XSyncDestroyAlarm(m_display, alarm);
        XFlush(m_display);
        if (m_waiting.empty())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        // The layout of the extension's alarm event: type, kind, sequence, then the alarm.
        const auto *bytes = static_cast<const std::uint8_t *>(message);
        if ((bytes[0] & 0x7f) != m_eventBase + XSyncAlarmNotify)
            return false;
        std::uint32_t alarm = 0;
        std::memcpy(&alarm, bytes + 4, sizeof alarm);
        const auto found = m_waiting.find(XSyncAlarm(alarm));
        if (found == m_waiting.end())
            return false;
        const std::function<void(bool)> done = std::move(found->second);
        remove(found->first);
        done(true);
        return true;
    }

private:
    IdleAlarms(Display *display, XSyncCounter counter, int eventBase)
        : m_display(display)
        , m_counter(counter)
        , m_eventBase(eventBase)
    {
    }

    static bool idleCounter(Display *display, XSyncCounter &counter, int &eventBase)
    {
        int errorBase = 0;
        int major = 0;
        int minor = 0;
        if (!display || !XSyncQueryExtension(display, &eventBase, &errorBase)
            || !XSyncInitialize(display, &major, &minor))
            return false;
        int count = 0;
        XSyncSystemCounter *counters = XSyncListSystemCounters(display, &count);
        bool found = false;
        for (int i = 0; i < count && !found; ++i) {
            if (std::strcmp(counters[i].name, "IDLETIME") == 0) {
                counter = counters[i].counter;
                found = true;
            }
        }
        if (counters)
            XSyncFreeSystemCounterList(counters);
        return found;
    }

    Display *m_display;
    XSyncCounter m_counter;
    int m_eventBase;
    std::map<XSyncAlarm, std::function<void(bool)>> m_waiting;
};

} // namespace

bool XScreenSaverIdleTimeSource::isAvailable()
{
    Display *display = applicationDisplay();
    int eventBase = 0;
    int errorBase = 0;
    return display && XScreenSaverQueryExtension(display, &eventBase, &errorBase);
}

QCoro::Task<std::optional<std::chrono::milliseconds>> XScreenSaverIdleTimeSource::idleTime()
{
    // The query is one round trip to the local server, short enough for the main thread.
    if (!isAvailable())
        co_return std::nullopt;
    Display *display = applicationDisplay();
    XScreenSaverInfo *info = XScreenSaverAllocInfo();
    if (!info)
        co_return std::nullopt;
    std::optional<std::chrono::milliseconds> idle;
    if (XScreenSaverQueryInfo(display, DefaultRootWindow(display), info))
        idle = std::chrono::milliseconds(info->idle);
    XFree(info);
    co_return idle;
}

Cancel XScreenSaverIdleTimeSource::watchNextInput(std::function<void(bool sawInput)> done)
{
    Display *display = applicationDisplay();
    IdleAlarms *alarms = IdleAlarms::forDisplay(display);
    if (!alarms)
        return {};
    const XSyncAlarm alarm = alarms->add(std::move(done));
    if (!alarm)
        return {};
    return [display, alarm] {
        // The application, and its display with it, may have gone since.
        if (display == applicationDisplay())
            IdleAlarms::forDisplay(display)->remove(alarm);
    };
}

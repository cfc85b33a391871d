#include "Preferences/PreferencesManager.h"

#include "Logging/Logger.h"
#include "Platform/AppError.h"
#include "Preferences/AutostartLoginItemService.h"
#include "Settings/UserDefaults.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QString kPreferencesComponent = QStringLiteral("preferences");

// Property names; each setting is stored under "wendelbrook." followed by its name, and
// observers hear the bare name.
const QString kPomoDuration = QStringLiteral("pomoDuration");
const QString kShortBreakDuration = QStringLiteral("shortBreakDuration");
const QString kLongBreakDuration = QStringLiteral("longBreakDuration");
const QString kPomosBeforeLongBreak = QStringLiteral("pomosBeforeLongBreak");
const QString kPlayCompletionSound = QStringLiteral("playCompletionSound");
const QString kPlayTickSound = QStringLiteral("playTickSound");
const QString kSoundVolume = QStringLiteral("soundVolume");
const QString kAudioDeviceID = QStringLiteral("audioDeviceID");
const QString kAutoStartBreaks = QStringLiteral("autoStartBreaks");
const QString kAutoStartNextPomo = QStringLiteral("autoStartNextPomo");
const QString kUpdateChannel = QStringLiteral("updateChannel");
const QString kTrayStyle = QStringLiteral("trayStyle");
const QString kEndOfPomoStyle = QStringLiteral("endOfPomoStyle");
const QString kLaunchAtLogin = QStringLiteral("launchAtLogin");

QString storedKey(const QString &name)
{
    return QStringLiteral("wendelbrook.") + name;
}

constexpr double kDefaultPomoSeconds = 1500;
constexpr double kMinPomoSeconds = 300;
constexpr double kMaxPomoSeconds = 3600;
constexpr double kDefaultShortBreakSeconds = 300;
constexpr double kDefaultLongBreakSeconds = 900;
constexpr qint64 kDefaultPomosBeforeLongBreak = 4;

// A double outside float's range is undefined behaviour to convert; it reads as infinite.
float toFloat(double value)
{
    constexpr double largest = std::numeric_limits<float>::max();
    if (value > largest)
        return std::numeric_limits<float>::infinity();
    if (value < -largest)
        return -std::numeric_limits<float>::infinity();
    return float(value);
}

// A figure for the settings log, cut towards zero. Hand-edited settings can give figures
// no integer holds: those show as "nan", "inf", "-inf" or in exponent form.
QString wholeNumberText(double value)
{
    constexpr double twoTo63 = 9223372036854775808.0;
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    if (value >= -twoTo63 && value < twoTo63)
        return QString::number(qint64(value));
    return QString::number(std::trunc(value), 'g', 6);
}

QString summaryWithDetail(const std::exception &error)
{
    QString text = Logger::summary(error);
    if (const auto *appError = dynamic_cast<const AppError *>(&error); appError && !appError->detail().isEmpty())
        text += QStringLiteral(": ") + appError->detail();
    return text;
}

} // namespace

const QString PreferencesManager::kUpdateChannelKey = QStringLiteral("wendelbrook.updateChannel");

PreferencesManager::PreferencesManager(QObject *parent)
    : PreferencesManager(UserDefaults::standard(), nullptr, parent)
{
}

PreferencesManager::PreferencesManager(UserDefaults &userDefaults, std::unique_ptr<LoginItemService> loginItemService,
                                       QObject *parent)
    : QObject(parent)
    , m_loginItemService(loginItemService ? std::move(loginItemService) : std::make_unique<AutostartLoginItemService>())
    , m_userDefaults(userDefaults)
{
}

PreferencesManager::~PreferencesManager() = default;

template <typename Write>
void PreferencesManager::change(const QString &key, void (PreferencesManager::*changed)(), Write write)
{
    emit aboutToChange(key);
    write();
    notifyObservers(key);
    if (changed)
        emit(this->*changed)();
    emit preferenceChanged(key);
}

double PreferencesManager::pomoDuration() const
{
    const double stored = m_userDefaults.doubleValue(storedKey(kPomoDuration));
    const double seconds = stored > 0 ? stored : kDefaultPomoSeconds;
    if (seconds <= kMinPomoSeconds)
        return kMinPomoSeconds;
    if (seconds > kMaxPomoSeconds)
        return kMaxPomoSeconds;
    return seconds;
}

void PreferencesManager::setPomoDuration(double seconds)
{
    change(kPomoDuration, &PreferencesManager::pomoDurationChanged,
           [&] { m_userDefaults.set(storedKey(kPomoDuration), seconds); });
}

double PreferencesManager::shortBreakDuration() const
{
    const double stored = m_userDefaults.doubleValue(storedKey(kShortBreakDuration));
    return stored > 0 ? stored : kDefaultShortBreakSeconds;
}

void PreferencesManager::setShortBreakDuration(double seconds)
{
    change(kShortBreakDuration, &PreferencesManager::shortBreakDurationChanged,
           [&] { m_userDefaults.set(storedKey(kShortBreakDuration), seconds); });
}

double PreferencesManager::longBreakDuration() const
{
    const double stored = m_userDefaults.doubleValue(storedKey(kLongBreakDuration));
    return stored > 0 ? stored : kDefaultLongBreakSeconds;
}

void PreferencesManager::setLongBreakDuration(double seconds)
{
    change(kLongBreakDuration, &PreferencesManager::longBreakDurationChanged,
           [&] { m_userDefaults.set(storedKey(kLongBreakDuration), seconds); });
}

qint64 PreferencesManager::pomosBeforeLongBreak() const
{
    const qint64 stored = m_userDefaults.integerValue(storedKey(kPomosBeforeLongBreak));
    return stored >= 1 ? stored : kDefaultPomosBeforeLongBreak;
}

void PreferencesManager::setPomosBeforeLongBreak(qint64 count)
{
    change(kPomosBeforeLongBreak, &PreferencesManager::pomosBeforeLongBreakChanged,
           [&] { m_userDefaults.set(storedKey(kPomosBeforeLongBreak), count); });
}

bool PreferencesManager::playCompletionSound() const
{
    const QString key = storedKey(kPlayCompletionSound);
    return m_userDefaults.contains(key) ? m_userDefaults.boolValue(key) : true;
}

void PreferencesManager::setPlayCompletionSound(bool on)
{
    change(kPlayCompletionSound, &PreferencesManager::playCompletionSoundChanged,
           [&] { m_userDefaults.set(storedKey(kPlayCompletionSound), on); });
}

bool PreferencesManager::playTickSound() const
{
    return m_userDefaults.boolValue(storedKey(kPlayTickSound));
}

void PreferencesManager::setPlayTickSound(bool on)
{
    change(kPlayTickSound, &PreferencesManager::playTickSoundChanged,
           [&] { m_userDefaults.set(storedKey(kPlayTickSound), on); });
}

float PreferencesManager::soundVolume() const
{
    const QString key = storedKey(kSoundVolume);
    return m_userDefaults.contains(key) ? toFloat(m_userDefaults.doubleValue(key)) : 1.0f;
}

void PreferencesManager::setSoundVolume(float volume)
{
    float clamped = std::isnan(volume) ? 1.0f : std::min(volume, 1.0f);
    if (clamped < 0)
        clamped = 0;
    change(kSoundVolume, &PreferencesManager::soundVolumeChanged,
           [&] { m_userDefaults.set(storedKey(kSoundVolume), clamped); });
}

std::optional<quint32> PreferencesManager::audioDeviceID() const
{
    const QString key = storedKey(kAudioDeviceID);
    if (!m_userDefaults.contains(key))
        return std::nullopt;
    const qint64 stored = m_userDefaults.integerValue(key);
    if (stored < 0 || stored > qint64(std::numeric_limits<quint32>::max()))
        return std::nullopt;
    return quint32(stored);
}

void PreferencesManager::setAudioDeviceID(std::optional<quint32> deviceID)
{
    change(kAudioDeviceID, nullptr, [&] {
        if (deviceID)
            m_userDefaults.set(storedKey(kAudioDeviceID), qint64(*deviceID));
        else
            m_userDefaults.remove(storedKey(kAudioDeviceID));
    });
}

bool PreferencesManager::autoStartBreaks() const
{
    return m_userDefaults.boolValue(storedKey(kAutoStartBreaks));
}

void PreferencesManager::setAutoStartBreaks(bool on)
{
    change(kAutoStartBreaks, &PreferencesManager::autoStartBreaksChanged,
           [&] { m_userDefaults.set(storedKey(kAutoStartBreaks), on); });
}

bool PreferencesManager::autoStartNextPomo() const
{
    return m_userDefaults.boolValue(storedKey(kAutoStartNextPomo));
}

void PreferencesManager::setAutoStartNextPomo(bool on)
{
    change(kAutoStartNextPomo, &PreferencesManager::autoStartNextPomoChanged,
           [&] { m_userDefaults.set(storedKey(kAutoStartNextPomo), on); });
}

UpdateChannel PreferencesManager::storedUpdateChannel(const UserDefaults &userDefaults)
{
    const std::optional<QString> raw = userDefaults.stringValue(kUpdateChannelKey);
    if (!raw)
        return UpdateChannel::Stable;
    return UpdateChannel::fromRaw(*raw).value_or(UpdateChannel::Stable);
}

UpdateChannel PreferencesManager::updateChannel() const
{
    return storedUpdateChannel(m_userDefaults);
}

void PreferencesManager::setUpdateChannel(UpdateChannel channel)
{
    change(kUpdateChannel, nullptr, [&] { m_userDefaults.set(storedKey(kUpdateChannel), channel.rawValue()); });
}

TrayStyle PreferencesManager::trayStyle() const
{
    const std::optional<QString> raw = m_userDefaults.stringValue(storedKey(kTrayStyle));
    return raw == TrayStyle(TrayStyle::Ring).rawValue() ? TrayStyle::Ring : TrayStyle::Countdown;
}

void PreferencesManager::setTrayStyle(TrayStyle style)
{
    change(kTrayStyle, nullptr, [&] { m_userDefaults.set(storedKey(kTrayStyle), style.rawValue()); });
}

EndOfPomoStyle PreferencesManager::endOfPomoStyle() const
{
    const std::optional<QString> raw = m_userDefaults.stringValue(storedKey(kEndOfPomoStyle));
    return raw == EndOfPomoStyle(EndOfPomoStyle::Gentle).rawValue() ? EndOfPomoStyle::Gentle
                                                                    : EndOfPomoStyle::Interrupting;
}

void PreferencesManager::setEndOfPomoStyle(EndOfPomoStyle style)
{
    change(kEndOfPomoStyle, nullptr, [&] { m_userDefaults.set(storedKey(kEndOfPomoStyle), style.rawValue()); });
}

bool PreferencesManager::launchAtLogin() const
{
    return m_loginItemService->isEnabled();
}

void PreferencesManager::setLaunchAtLogin(bool on)
{
    change(kLaunchAtLogin, &PreferencesManager::launchAtLoginChanged, [&] {
        try {
            m_loginItemService->setEnabled(on);
        } catch (const std::exception &error) {
            Logger::shared().error(kPreferencesComponent,
                                   {"Launch at login update failed: ", priv(summaryWithDetail(error))});
        }
        // Asked after the attempt, failed or not: a refusal can be what put the login
        // item into waiting for approval.
        if (on && m_loginItemService->needsApproval())
            m_loginItemService->openApprovalSettings();
    });
}

void PreferencesManager::addEntry(QObject *object, PreferencesObserver *observer)
{
    m_observers.push_back({QPointer<QObject>(object), observer});
}

void PreferencesManager::removeEntries(QObject *object)
{
    std::erase_if(m_observers, [object](const WeakObserver &entry) { return entry.object && entry.object == object; });
}

void PreferencesManager::notifyObservers(const QString &key)
{
    std::erase_if(m_observers, [](const WeakObserver &entry) { return entry.object.isNull(); });
    // An observer may add or remove observers, or be destroyed by another, while we call.
    const std::vector<WeakObserver> current = m_observers;
    for (const WeakObserver &entry : current) {
        if (entry.object)
            entry.observer->preferenceDidChange(key);
    }
}

void PreferencesManager::logCurrentSettings() const
{
    Logger &logger = Logger::shared();

    const double storedShort = m_userDefaults.doubleValue(storedKey(kShortBreakDuration));
    const double storedLong = m_userDefaults.doubleValue(storedKey(kLongBreakDuration));
    const QString pomoMinutes = wholeNumberText(pomoDuration() / 60);
    const QString shortMinutes = storedShort > 0 ? wholeNumberText(storedShort / 60) : QStringLiteral("5");
    const QString longMinutes = storedLong > 0 ? wholeNumberText(storedLong / 60) : QStringLiteral("15");
    logger.debug(kPreferencesComponent,
                 {"Timer: ", pub(pomoMinutes), "min pomo, ", pub(shortMinutes), "min short, ", pub(longMinutes),
                  "min long, ", pub(pomosBeforeLongBreak()), " before long break"});

    // The volume is a float and its percentage is worked out in float, so 0.29 shows as 29.
    const float percent = soundVolume() * 100.0f;
    const std::optional<quint32> device = audioDeviceID();
    const QString deviceText = device ? QString::number(*device) : QStringLiteral("default");
    logger.debug(kPreferencesComponent,
                 {"Audio: completion=", pub(playCompletionSound()), ", tick=", pub(playTickSound()),
                  ", volume=", pub(wholeNumberText(double(percent))), "%, device=", pub(deviceText)});

    logger.debug(
        kPreferencesComponent,
        {"Behaviour: autoStartBreaks=", pub(autoStartBreaks()), ", autoStartNextPomo=", pub(autoStartNextPomo())});
}

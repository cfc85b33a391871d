/*
 * Converts between the store's seconds and the tab's minutes, and between styles and their
 * positions in allCases(). The names, the index getters and the index setters all rely on that one
 * list order, so a picker's row matches its style. Writes are snapped or range-checked before they
 * reach the store.
 */
#include "UI/Views/TimerPreferencesContent.h"

#include "Preferences/PreferencesManager.h"

#include <algorithm>
#include <cmath>

TimerPreferencesContent::TimerPreferencesContent(QObject *parent)
    : PreferencesTabContent(parent)
{
}

double TimerPreferencesContent::minutes() const
{
    // Dividing by 60.0 keeps part minutes: 1530 seconds reads 25.5, which durationLabel() cuts to
    // "25min".
    return preferences() ? preferences()->pomoDuration() / 60.0 : 25.0;
}

QString TimerPreferencesContent::durationLabel() const
{
    return QString::number(qint64(std::trunc(minutes()))) + QStringLiteral("min");
}

QString TimerPreferencesContent::durationSpoken() const
{
    const auto whole = qint64(std::trunc(minutes()));
    return whole == 1 ? QStringLiteral("1 minute") : QString::number(whole) + QStringLiteral(" minutes");
}

int TimerPreferencesContent::trayStyleIndex() const
{
    return preferences() ? int(TrayStyle::allCases().indexOf(preferences()->trayStyle())) : 0;
}

int TimerPreferencesContent::endOfPomoStyleIndex() const
{
    // The fallback is looked up by style, so it stays right if the list is reordered.
    return preferences() ? int(EndOfPomoStyle::allCases().indexOf(preferences()->endOfPomoStyle()))
                         : int(EndOfPomoStyle::allCases().indexOf(EndOfPomoStyle::Interrupting));
}

QStringList TimerPreferencesContent::trayStyleNames() const
{
    QStringList names;
    for (TrayStyle style : TrayStyle::allCases())
        names.append(style.displayName());
    return names;
}

QStringList TimerPreferencesContent::endOfPomoStyleNames() const
{
    QStringList names;
    for (EndOfPomoStyle style : EndOfPomoStyle::allCases())
        names.append(style.displayName());
    return names;
}

QString TimerPreferencesContent::endOfPomoCaption() const
{
    return EndOfPomoStyle::caption();
}

double TimerPreferencesContent::snappedMinutes(double minutes)
{
    // NaN would pass through both the rounding and the clamp, so it is caught first. Infinity of
    // either sign also gives the minimum.
    if (!std::isfinite(minutes))
        return kMinimumMinutes;
    // 27.4 / 5 is 5.48, which rounds to 5 and gives 25; 27.5 gives 30. An input of 2 rounds to 0,
    // and the clamp then raises it to 5.
    const double stepped = std::round(minutes / kStepMinutes) * kStepMinutes;
    return std::clamp(stepped, kMinimumMinutes, kMaximumMinutes);
}

void TimerPreferencesContent::setMinutes(double minutes)
{
    if (preferences())
        preferences()->setPomoDuration(snappedMinutes(minutes) * 60.0);
}

void TimerPreferencesContent::setTrayStyleIndex(int index)
{
    const QList<TrayStyle> cases = TrayStyle::allCases();
    // An index outside the list, such as -1, is ignored, so at() stays within range.
    if (preferences() && index >= 0 && index < cases.size())
        preferences()->setTrayStyle(cases.at(index));
}

void TimerPreferencesContent::setEndOfPomoStyleIndex(int index)
{
    const QList<EndOfPomoStyle> cases = EndOfPomoStyle::allCases();
    if (preferences() && index >= 0 && index < cases.size())
        preferences()->setEndOfPomoStyle(cases.at(index));
}

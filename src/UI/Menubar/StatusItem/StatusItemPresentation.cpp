/*
 * Decides what the tray item shows for a timer and its marks, and words it for screen readers.
 * make() takes the base from unbadged() and wraps it in marks from the inside out, each wrapper
 * holding the level below through a shared pointer to const. accessibilityValue() and the
 * comparison follow that nesting recursively. A payload means something only for its own kind, so
 * the kind is checked before the text, progress or inner level is read.
 */
#include "UI/Menubar/StatusItem/StatusItemPresentation.h"

#include "UI/Menubar/Texts/MenubarAccessibility.h"

#include <QStringList>

#include <cmath>
#include <limits>

namespace {

// 2^63: remaining times beyond it have no whole-second text.
constexpr double kInt64Limit = 9223372036854775808.0;

// Hours are never split off and two digits is only the minimum width: 3725.8 s gives 62:05, 6000 s
// gives 100:00.
QString countdownText(double remaining)
{
    // Truncated, not rounded: 59.9 s still shows 00:59. A time that is not a finite number
    // (clock arithmetic never gives one) shows 00:00 rather than garbage.
    std::int64_t seconds = 0;
    // Casting a double beyond the integer's range is undefined, so values from 2^63 up are capped
    // before the cast. Negative times stay at 00:00.
    if (std::isfinite(remaining) && remaining > 0)
        seconds =
            remaining >= kInt64Limit ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(remaining);
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Reads the drawn text back into seconds, so 62:05 is spoken as 3725 s. Text without exactly two
// numbers comes back unchanged.
std::optional<QString> spokenCountdown(const QString &text)
{
    const QStringList parts = text.split(u':', Qt::SkipEmptyParts);
    QList<std::int64_t> numbers;
    for (const QString &part : parts) {
        bool ok = false;
        const qlonglong value = part.toLongLong(&ok, 10);
        if (ok)
            numbers << value;
    }
    if (numbers.size() != 2)
        return text;
    const std::int64_t minutes = numbers[0];
    const std::int64_t seconds = numbers[1];
    // Keep absurd texts from overflowing; nothing we draw comes near.
    if (minutes > std::numeric_limits<std::int64_t>::max() / 61 || minutes < 0 || seconds < 0)
        return text;
    return MenubarAccessibility::spokenDuration(minutes * 60 + seconds) + QStringLiteral(" left");
}

} // namespace

// A class cannot contain itself by value, so the wrapped level lives on the heap. Copies share it,
// and const keeps one copy from changing another.
StatusItemPresentation::StatusItemPresentation(Kind kind, StatusItemPresentation inner)
    : m_kind(kind)
    , m_inner(std::make_shared<const StatusItemPresentation>(std::move(inner)))
{
}

StatusItemPresentation StatusItemPresentation::timer(QString text)
{
    StatusItemPresentation p(Kind::Timer);
    p.m_text = std::move(text);
    return p;
}

// Stores the progress as given; unbadged() is what brings it into 0 to 1.
StatusItemPresentation StatusItemPresentation::ring(double progress)
{
    StatusItemPresentation p(Kind::Ring);
    p.m_progress = progress;
    return p;
}

StatusItemPresentation StatusItemPresentation::badged(StatusItemPresentation inner)
{
    return StatusItemPresentation(Kind::Badged, std::move(inner));
}

StatusItemPresentation StatusItemPresentation::onBreak(StatusItemPresentation inner)
{
    return StatusItemPresentation(Kind::OnBreak, std::move(inner));
}

StatusItemPresentation StatusItemPresentation::shared(StatusItemPresentation inner)
{
    return StatusItemPresentation(Kind::Shared, std::move(inner));
}

StatusItemPresentation StatusItemPresentation::unbadged(const Pomo &pomo, TrayStyle style)
{
    if (pomo.kind != Pomo::Kind::Running)
        return logo();
    if (style == TrayStyle::Ring) {
        double progress = 0;
        // A total of zero leaves the ring empty instead of dividing by it. With 300 s left of 1500
        // the progress is 0.8.
        if (pomo.total > 0) {
            progress = (pomo.total - pomo.remaining) / pomo.total;
            // NaN fails both range comparisons, so it needs its own test; kept, it would make the
            // presentation unequal to itself.
            if (std::isnan(progress) || progress < 0)
                progress = 0;
            else if (progress > 1)
                progress = 1;
        }
        return ring(progress);
    }
    return timer(countdownText(pomo.remaining));
}

StatusItemPresentation StatusItemPresentation::make(ActivityState, const Pomo &pomo, TrayStyle style,
                                                    bool updatePending, bool friendFocusing, bool sessionShared,
                                                    bool onBreak)
{
    StatusItemPresentation result = unbadged(pomo, style);
    // unbadged() gives the logo only when nothing runs, so the kind stands in for that test here.
    if (result.kind() == Kind::Logo) {
        if (friendFocusing)
            result = StatusItemPresentation::friendFocusing();
    } else {
        // The break goes innermost because isCountdown() and accessibilityValue() look for the
        // timer or ring directly beneath it.
        if (onBreak)
            result = StatusItemPresentation::onBreak(std::move(result));
        if (sessionShared)
            result = shared(std::move(result));
    }
    // Outside the branches, so a pending update also marks the plain logo and the friend mark.
    if (updatePending)
        result = badged(std::move(result));
    return result;
}

// Looks through a break only: a shared or badged countdown answers false, and callers must unwrap
// those marks themselves.
bool StatusItemPresentation::isCountdown() const
{
    if (m_kind == Kind::Timer)
        return true;
    return m_kind == Kind::OnBreak && m_inner->isCountdown();
}

std::optional<QString> StatusItemPresentation::accessibilityValue() const
{
    switch (m_kind) {
    case Kind::Timer:
        return spokenCountdown(m_text);
    case Kind::Ring:
        return QStringLiteral("Session ") + MenubarAccessibility::percentValue(m_progress) + QStringLiteral(" done");
    case Kind::OnBreak: {
        // A ring is worded here because its own value starts with "Session", which would otherwise
        // follow "Break, ".
        if (m_inner->kind() == Kind::Ring)
            return QStringLiteral("Break ") + MenubarAccessibility::percentValue(m_inner->progress())
                + QStringLiteral(" done");
        const auto inner = m_inner->accessibilityValue();
        return inner ? QStringLiteral("Break, ") + *inner : QStringLiteral("Break");
    }
    case Kind::Shared: {
        const auto inner = m_inner->accessibilityValue();
        return inner ? *inner + QStringLiteral(", shared session") : QStringLiteral("Shared session");
    }
    case Kind::Badged: {
        // Only a logo has no value, so over it the mark speaks alone, as a sentence of its own.
        const auto inner = m_inner->accessibilityValue();
        return inner ? *inner + QStringLiteral(", update available") : QStringLiteral("Update available");
    }
    case Kind::FriendFocusing:
        return QStringLiteral("A friend is focusing");
    case Kind::Logo:
        return std::nullopt;
    }
    return std::nullopt;
}

bool operator==(const StatusItemPresentation &a, const StatusItemPresentation &b)
{
    if (a.m_kind != b.m_kind)
        return false;
    switch (a.m_kind) {
    case StatusItemPresentation::Kind::Timer:
        return a.m_text == b.m_text;
    case StatusItemPresentation::Kind::Ring:
        return a.m_progress == b.m_progress;
    case StatusItemPresentation::Kind::Badged:
    case StatusItemPresentation::Kind::OnBreak:
    case StatusItemPresentation::Kind::Shared:
        // Compares what the pointers lead to, so presentations built separately are equal when
        // their contents are.
        return *a.m_inner == *b.m_inner;
    case StatusItemPresentation::Kind::FriendFocusing:
    case StatusItemPresentation::Kind::Logo:
        return true;
    }
    return false;
}

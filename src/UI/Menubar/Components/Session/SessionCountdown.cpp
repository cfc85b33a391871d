/*
 * Turns remaining and total seconds into a ring angle and a spoken duration; the view-model
 * overloads feed the displayed timer through the plain-number ones. With 300 of 1500 seconds left,
 * progress is 0.8 and the sweep 288 degrees.
 */
#include "UI/Menubar/Components/Session/SessionCountdown.h"

#include "UI/Menubar/Texts/MenubarAccessibility.h"
#include "UI/Menubar/ViewModel/MenubarViewModel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

double SessionCountdown::progress(double remaining, double duration)
{
    // Negated so that a NaN duration also gives 0 instead of reaching the division.
    if (!(duration > 0))
        return 0;
    return 1 - remaining / duration;
}

double SessionCountdown::sweepDegrees(double progress)
{
    if (!(progress > 0))
        return 0;
    // An overdue period, say progress 1.04, stays at a full 360.
    return std::min(progress, 1.0) * 360;
}

// Finiteness is tested before clamping, which would let NaN through to the cast; 59.9 reads as 59.
QString SessionCountdown::spokenRemaining(double remaining)
{
    // Past 2^62 seconds nothing distinguishes the value anyway; the cap keeps the cast defined.
    const double whole = std::isfinite(remaining) ? std::clamp(std::trunc(remaining), 0.0, 4.0e18) : 0.0;
    return MenubarAccessibility::spokenDuration(std::int64_t(whole));
}

double SessionCountdown::sweepDegrees(const MenubarViewModel *viewModel)
{
    if (!viewModel)
        return 0;
    return sweepDegrees(progress(viewModel->displayedTimeRemaining(), viewModel->displayedTimerDuration()));
}

QString SessionCountdown::spokenRemaining(const MenubarViewModel *viewModel)
{
    return spokenRemaining(viewModel ? viewModel->displayedTimeRemaining() : 0);
}

QString SessionCountdown::text(const MenubarViewModel *viewModel)
{
    return viewModel ? viewModel->displayedTimeRemainingText() : QString();
}

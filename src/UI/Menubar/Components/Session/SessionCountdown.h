#pragma once

#include <QString>

class MenubarViewModel;

// The figures beside the large countdowns of the running session and the break: how far
// the ring has filled, and what a screen reader says for the time left.
struct SessionCountdown {
    // The elapsed share of the period: 1 − remaining ÷ duration, 0 while the duration is not
    // above 0. Not clamped: an overdue period reads above 1.
    static double progress(double remaining, double duration);
    // The arc the ring draws for a progress: 0 for none or less, 360 for all or more.
    static double sweepDegrees(double progress);
    // The remaining whole seconds in words; a fraction is dropped, and a negative or
    // non-finite time reads as 0 seconds.
    static QString spokenRemaining(double remaining);

    // The same for the view model's displayed timer; a missing view model reads as nothing
    // elapsed and nothing left.
    static double sweepDegrees(const MenubarViewModel *viewModel);
    static QString spokenRemaining(const MenubarViewModel *viewModel);
    static QString text(const MenubarViewModel *viewModel);
};

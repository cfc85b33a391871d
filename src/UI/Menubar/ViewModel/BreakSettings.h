#pragma once

class PreferencesManager;

// The break cycle's settings, read afresh whenever the cycle needs them so a change in the
// preferences applies to the next break. Durations are seconds.
struct BreakSettings {
    bool autoStartBreaks = false;
    bool autoStartNextPomo = false;
    double pomoDuration = 1500;
    int pomosBeforeLongBreak = 4;
    double shortBreak = 300;
    double longBreak = 900;

    // The defaults without a preferences manager.
    static BreakSettings read(const PreferencesManager *preferences);

    // After `completedPomos`, every pomosBeforeLongBreak-th one earns the long break.
    bool isLongBreakAfter(int completedPomos) const;
    // The break's length as set, for the local countdown.
    double breakLength(int completedPomos) const;
    // Whole seconds (halves away from zero) within 60...3600: what the service is told.
    int durationSeconds(int completedPomos) const;
};

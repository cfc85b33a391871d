#pragma once

#include "Activity/ActivityState.h"

// Told of every change of the activity state, never of the state it registered in.
class ActivityObserver {
public:
    virtual ~ActivityObserver() = default;
    virtual void activityStateDidChange(ActivityState state) = 0;
};

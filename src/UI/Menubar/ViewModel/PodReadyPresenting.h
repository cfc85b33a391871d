#pragma once

class PodReadyCheck;

// Shows and takes down the floating ready card of a pod ready check.
class PodReadyPresenting {
public:
    virtual ~PodReadyPresenting() = default;

    // Puts the card for `check` on screen; false when there is no screen to put it on.
    virtual bool show(PodReadyCheck &check) = 0;
    // Takes the card off screen and forgets it; harmless when none is shown.
    virtual void close() = 0;
};

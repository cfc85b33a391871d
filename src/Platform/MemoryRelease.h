#pragma once

// Hands memory the process has freed back to the system. The C library keeps freed heap
// pages for reuse, and after a burst of short-lived allocations (a lobby snapshot read
// from a frame of megabytes) it may keep them for the rest of the run: resident memory
// then stays at the burst's peak although nothing uses it.
class MemoryRelease {
public:
    MemoryRelease() = delete;

    // Costs a walk over the allocator's free lists: for after a large burst, not for
    // every frame. Does nothing where the C library offers no way.
    static void returnFreedMemory();
};

#pragma once

#include <cstddef>

// Hands memory the process has freed back to the system. The C library keeps freed heap
// pages for reuse, and after a burst of short-lived allocations (a lobby snapshot read
// from a frame of megabytes) it may keep them for the rest of the run: resident memory
// then stays at the burst's peak although nothing uses it.
class MemoryRelease {
public:
    MemoryRelease() = delete;

    // Costs a walk over the allocator's free lists: for after a large burst, not for
    // every frame. About `keepBytes` of the freed memory stay resident, a bounded pool for
    // the next burst of that size: pages handed back must be supplied afresh when written
    // again, one page fault each, which for a lobby's picture costs a third of reading it.
    // Does nothing where the C library offers no way.
    static void returnFreedMemory(std::size_t keepBytes = 0);

    // Bytes the allocator has handed out from its heap and not yet had back (blocks large
    // enough to get a mapping of their own, which go back to the system when freed, are not
    // counted). Walks the allocator's free lists: for large frames, not for every frame.
    // 0 where the C library cannot tell.
    static std::size_t heapInUse();

    // Called once at start-up, before the work it is meant for. glibc gives threads that
    // allocate at the same moment arenas of their own, up to eight per core, and each keeps
    // the free space at its end (up to twice the largest block lately freed to the system)
    // for good: returnFreedMemory() hands back the free pages inside every arena but trims
    // only the main arena's end. Video's streaming threads come and go with every link, and
    // after a call the arenas they left held tens of megabytes nobody used. Two arenas bound
    // that and still spare the main thread waiting on the streaming threads' allocations.
    // glibc's fast bins stay on: without them every small block that misses the per-thread
    // cache takes the allocator's slow path, an eighth of the CPU of the dropdown's first
    // open (the QML engine makes tens of thousands of small blocks), while the lobby
    // pictures they were turned off for read no faster without them. Does nothing where
    // the C library offers no such setting.
    static void configureAllocator();

    // For a process that makes and frees blocks of a video frame's size many times a
    // second (the video program). glibc hands the free space at the end of its heap back
    // as soon as it passes 128 KiB, and a block of that size or more gets a mapping of its
    // own, unmapped when freed: two frames freed one after the other gave their pages
    // back, and the next two took them again, a system call and a page fault per page each
    // time, on every thread that handles frames. Blocks up to `largestBlock` stay on the
    // heap, and up to `keptAtEnd` bytes of free space at its end stay with the process,
    // in each arena (configureAllocator() bounds them to two). Called once at start-up,
    // after configureAllocator(); does nothing where the C library offers no such setting.
    static void keepFramesResident(std::size_t largestBlock, std::size_t keptAtEnd);
};

#include "Platform/MemoryRelease.h"

#include <cstdlib> // defines __GLIBC__ where the C library is glibc
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void MemoryRelease::returnFreedMemory(std::size_t keepBytes)
{
#if defined(__GLIBC__)
    // glibc hands back every whole free page it holds. The pool is kept by holding blocks
    // of it meanwhile: taken from the freed memory (blocks of this size are carved from the
    // heap's free space, below the size that gets a mapping of its own), they are in use
    // while the rest goes back, and freed after it they are free again and still resident.
    constexpr std::size_t kBlock = 16 * 1024;
    std::vector<void *> held;
    held.reserve(keepBytes / kBlock + 1);
    for (std::size_t kept = 0; kept < keepBytes; kept += kBlock) {
        void *block = std::malloc(kBlock);
        if (!block)
            break;
        held.push_back(block);
    }
    malloc_trim(0);
    for (void *block : held)
        std::free(block);
#else
    (void)keepBytes;
#endif
}

std::size_t MemoryRelease::heapInUse()
{
#if defined(__GLIBC__)
    return mallinfo2().uordblks;
#else
    return 0;
#endif
}

void MemoryRelease::configureAllocator()
{
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 2);
#endif
}

void MemoryRelease::keepFramesResident(std::size_t largestBlock, std::size_t keptAtEnd)
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, int(largestBlock));
    mallopt(M_TRIM_THRESHOLD, int(keptAtEnd));
#else
    (void)largestBlock;
    (void)keptAtEnd;
#endif
}

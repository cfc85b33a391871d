#include "Platform/MemoryRelease.h"

#include <cstdlib> // defines __GLIBC__ where the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

void MemoryRelease::returnFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void MemoryRelease::configureAllocator()
{
#if defined(__GLIBC__)
    mallopt(M_MXFAST, 0);
#endif
}

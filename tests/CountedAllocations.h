#pragma once

// Counts every malloc, calloc and realloc (operator new ends in malloc too) made while
// the calling thread is armed, in a plug-in as anywhere else in the process. Include it
// in one source file of a test binary of its own: it replaces the C library's functions.

#include <atomic>
#include <cstddef>
#include <cstdlib>

extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
}

namespace allocations
{
inline thread_local bool armed = false;
inline std::atomic<int> armedAllocations { 0 };

inline void count()
{
    if (armed)
        ++armedAllocations;
}

struct ArmedScope
{
    ArmedScope() { armed = true; }
    ~ArmedScope() { armed = false; }
};
} // namespace allocations

extern "C"
{
    void* malloc (size_t size)
    {
        allocations::count();
        return __libc_malloc (size);
    }
    void* calloc (size_t n, size_t size)
    {
        allocations::count();
        return __libc_calloc (n, size);
    }
    void* realloc (void* p, size_t size)
    {
        allocations::count();
        return __libc_realloc (p, size);
    }
}

#pragma once

#include <fstream>
#include <string>

namespace memoryuse
{
// AddressSanitizer holds freed memory in quarantine, so the resident size says
// nothing about leaks there; LeakSanitizer checks them instead.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool residentSizeShowsLeaks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool residentSizeShowsLeaks = false;
#else
constexpr bool residentSizeShowsLeaks = true;
#endif
#else
constexpr bool residentSizeShowsLeaks = true;
#endif

inline long residentKilobytes()
{
    std::ifstream status ("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key)
        if (key == "VmRSS:" && status >> value)
            return value;
    return 0;
}

// How much the resident size grew since `before`, or 0 where it shows nothing.
inline long growthSince (long before) { return residentSizeShowsLeaks ? residentKilobytes() - before : 0; }
} // namespace memoryuse

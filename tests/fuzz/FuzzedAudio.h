#pragma once

// What the plug-in fuzzers share: the promise check, and audio made from the input.

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

namespace fuzzedaudio
{
inline void requireAt (bool promiseKept, const char* promise, const char* file, int line)
{
    if (promiseKept)
        return;
    std::fprintf (stderr, "%s:%d: broken: %s\n", file, line, promise);
    std::abort();
}

// Any sample: one a gate may meet (NaN, infinities, huge, denormal, silence) or any float.
inline float anySample (FuzzedDataProvider& input)
{
    static constexpr std::array<float, 10> special { std::numeric_limits<float>::quiet_NaN(),
                                                     std::numeric_limits<float>::infinity(),
                                                     -std::numeric_limits<float>::infinity(),
                                                     9.3e18f,
                                                     -3.4e38f,
                                                     1e-40f,
                                                     0.0f,
                                                     -0.0f,
                                                     1.0f,
                                                     0.001f };
    return input.ConsumeBool() ? input.PickValueInArray (special) : input.ConsumeFloatingPoint<float>();
}

// The audio a block gets: a tone, noise or silence, with values picked from the input at
// places picked from the input.
inline void fill (FuzzedDataProvider& input, std::vector<float>& buffer, std::uint32_t n)
{
    const auto level = input.ConsumeFloatingPointInRange<float> (0.0f, 2.0f);
    const auto kind = input.ConsumeIntegralInRange<int> (0, 2);
    for (std::uint32_t i = 0; i < n; ++i)
        buffer[i] = kind == 0   ? level * std::sin (0.05f * static_cast<float> (i))
                    : kind == 1 ? level * static_cast<float> ((i * 2654435761u) >> 16 & 0xff) / 256.0f
                                : 0.0f;
    for (auto spots = input.ConsumeIntegralInRange<int> (0, 3); --spots >= 0 && n > 0;)
        buffer[input.ConsumeIntegralInRange<std::uint32_t> (0, n - 1)] = anySample (input);
}
} // namespace fuzzedaudio

// Aborts, naming the promise broken.
#define require(promise) fuzzedaudio::requireAt ((promise), #promise, __FILE__, __LINE__)

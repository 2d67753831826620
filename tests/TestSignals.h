#pragma once

#include <cmath>
#include <cstdint>
#include <functional>

namespace testsignals
{
// A signal is a pure function of channel, sample index and sample rate, so the
// processor and the reference model can be fed identical input block by block.
using Signal = std::function<float (int channel, std::int64_t index, double sampleRate)>;

inline float noise (std::int64_t index, int channel)
{
    auto x = static_cast<std::uint64_t> (index) * 6364136223846793005ull +
             static_cast<std::uint64_t> (channel) * 1442695040888963407ull;
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    return static_cast<float> (static_cast<double> (x >> 40) / static_cast<double> (1ull << 24) * 2.0 - 1.0);
}

inline float tone (std::int64_t index, double sampleRate, double hz, double amplitude)
{
    return static_cast<float> (amplitude * std::sin (2.0 * 3.141592653589793 * hz * static_cast<double> (index) / sampleRate));
}

inline Signal silence()
{
    return [] (int, std::int64_t, double) { return 0.0f; };
}

inline Signal steadyTone (double amplitude)
{
    return [amplitude] (int, std::int64_t i, double sr) { return tone (i, sr, 440.0, amplitude); };
}

// Notes of 40 ms at -10 dBFS separated by 80 ms of hiss at -66 dBFS.
inline Signal bursts()
{
    return [] (int channel, std::int64_t i, double sr)
    {
        const auto period = static_cast<std::int64_t> (0.12 * sr);
        const bool note = (i % period) < static_cast<std::int64_t> (0.04 * sr);
        return note ? tone (i, sr, 220.0, 0.3) : 0.0005f * noise (i, channel);
    };
}

// Left: loud tone; right: quiet hiss. Each channel must be gated on its own.
inline Signal independentStereo()
{
    return [] (int channel, std::int64_t i, double sr)
    { return channel == 0 ? tone (i, sr, 330.0, 0.5) : 0.001f * noise (i, channel); };
}
} // namespace testsignals

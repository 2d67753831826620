#pragma once

// Hosts of the plug-in formats that hand over one buffer per channel (LV2, CLAP) may
// let buffers be shared: an input in place on its output, an input on the other
// channel's output, both inputs on one buffer.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace channelbuffers
{
// Brings each channel's input (null: silence) into the buffer the channel is gated in,
// for one or two channels. An input another channel's copy would overwrite is moved
// first, and two channels whose buffers are crossed swap their contents.
inline void placeInputs (const std::array<const float*, 2>& sources, const std::array<float*, 2>& work, int channels,
                         std::uint32_t numFrames) noexcept
{
    const auto place = [&] (size_t c)
    {
        if (sources[c] == nullptr)
            std::fill (work[c], work[c] + numFrames, 0.0f);
        else if (sources[c] != work[c])
            std::memmove (work[c], sources[c], numFrames * sizeof (float));
    };

    if (channels == 1)
        return place (0);

    if (sources[0] == work[1] && sources[1] == work[0])
    {
        if (work[0] != work[1])
            std::swap_ranges (work[0], work[0] + numFrames, work[1]);
        return;
    }
    const auto secondFirst = sources[1] == work[0];
    place (secondFirst ? 1 : 0);
    place (secondFirst ? 0 : 1);
}
} // namespace channelbuffers

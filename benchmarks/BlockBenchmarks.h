#pragma once

// The blocks the gate benchmarks run: 48 kHz stereo, 512 samples, a tone above or below
// the threshold; and the figure they report, nanoseconds per frame.

#include <juce_audio_basics/juce_audio_basics.h>

#include <benchmark/benchmark.h>

#include <cmath>

namespace blockbenchmarks
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

enum class Level
{
    aboveThreshold,
    belowThreshold
};

inline juce::AudioBuffer<float> testBlock (Level level)
{
    const float amplitude = level == Level::aboveThreshold ? 0.5f : 0.001f;
    juce::AudioBuffer<float> block (2, blockSize);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            block.setSample (c, i, amplitude * std::sin (0.0575f * static_cast<float> (i + 40 * c)));
    return block;
}

inline void setFrames (benchmark::State& state)
{
    state.SetItemsProcessed (state.iterations() * blockSize);
    state.counters["ns_per_frame"] = benchmark::Counter (static_cast<double> (state.iterations() * blockSize),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace blockbenchmarks

// processBlock at 48 kHz stereo in 512-sample blocks, next to a bare JUCE noise gate
// with the same settings processing the same buffers in the same binary.

#include "BlockBenchmarks.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
using namespace blockbenchmarks;

void processor (benchmark::State& state, Level level, bool gateOn)
{
    VelmarindAudioProcessor gate;
    gate.prepareToPlay (sampleRate, blockSize);
    if (! gateOn)
        gate.toggleOnOff();
    const auto source = testBlock (level);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        // processBlock gates in place, so each iteration first restores the untouched block;
        // without it, later iterations would gate audio already gated. The copy's own cost is
        // included, and copyOnly measures it alone.
        buffer.makeCopyOf (source, true);
        gate.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    // Each iteration is one 512-frame block, so the reported rate is nanoseconds per stereo frame.
    setFrames (state);
}

void bareGate (benchmark::State& state, Level level)
{
    juce::dsp::NoiseGate<float> gate;
    // The test tones peak at 0.5 (about -6 dB) and 0.001 (-60 dB), so this threshold keeps the
    // gate open for the first and closed for the second.
    gate.setThreshold (-42.05f);
    gate.setRatio (10.0f);
    // JUCE's noise gate takes attack and release times in milliseconds.
    gate.setAttack (0.99f);
    gate.setRelease (300.0f);
    gate.prepare ({ sampleRate, blockSize, 2 });
    const auto source = testBlock (level);
    juce::AudioBuffer<float> buffer (2, blockSize);

    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        // Set for each block, so denormals are flushed while the closed gate's gain falls toward
        // zero.
        const juce::ScopedNoDenormals noDenormals;
        juce::dsp::AudioBlock<float> block (buffer);
        gate.process (juce::dsp::ProcessContextReplacing<float> (block));
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    setFrames (state);
}

void copyOnly (benchmark::State& state)
{
    const auto source = testBlock (Level::aboveThreshold);
    juce::AudioBuffer<float> buffer (2, blockSize);
    for (auto _ : state)
    {
        // The same copy as in the gate benchmarks, with no processing, to show how much of their
        // time the copy takes.
        buffer.makeCopyOf (source, true);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    setFrames (state);
}
} // namespace

BENCHMARK_CAPTURE (bareGate, open, Level::aboveThreshold);
BENCHMARK_CAPTURE (processor, open, Level::aboveThreshold, true);
BENCHMARK_CAPTURE (bareGate, closed, Level::belowThreshold);
BENCHMARK_CAPTURE (processor, closed, Level::belowThreshold, true);
BENCHMARK_CAPTURE (processor, gateOff, Level::aboveThreshold, false);
BENCHMARK (copyOnly);

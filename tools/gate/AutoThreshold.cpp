/*
 * Suggests a gate threshold for a recording from its levels over short windows. WindowLevels takes
 * audio block by block and, for each window, keeps the mean power and the peak of a detector built
 * from two ballistics filters. finish closes the last partial window and hands the list over, so
 * it is called once, after the last add. choose takes percentiles over the windows and falls back
 * to the default with a warning for silence or too little spread. Otherwise it puts the threshold
 * a margin above the quiet detector level, held within -100..0 dB. measure reads a file through
 * this chain.
 */
#include "AutoThreshold.h"

#include <algorithm>
#include <cmath>

namespace autothreshold
{
namespace
{
// The plug-in's gate: JUCE's noise gate with these times.
constexpr float gateAttackMs = 0.99f, gateReleaseMs = 300.0f;

float decibels (double power)
{
    // Power is floored at 1e-30 so that silence gives a finite value before the clamp. Power 0.01
    // gives -20 dB.
    return juce::jmax (silenceDb, static_cast<float> (10.0 * std::log10 (juce::jmax (power, 1.0e-30))));
}

// Takes the values by copy because nth_element reorders them. The index is the floor of percent of
// (size - 1), so 101 values at 10 percent pick index 10. It needs a non-empty list, which choose
// checks first.
float percentile (std::vector<float> values, double percent)
{
    const auto index = static_cast<size_t> (std::floor (percent / 100.0 * static_cast<double> (values.size() - 1)));
    std::nth_element (values.begin(), values.begin() + static_cast<std::ptrdiff_t> (index), values.end());
    return values[index];
}

juce::String theDefault() { return "using the default threshold " + juce::String (defaultThresholdDb, 2) + " dB"; }
} // namespace

// The window length is rounded to whole samples, and it is at least one sample even at tiny rates.
WindowLevels::WindowLevels (double sampleRate, int numChannels) :
    windowLength (juce::jmax (1, juce::roundToInt (sampleRate * windowSeconds))),
    channels (numChannels)
{
    const juce::dsp::ProcessSpec spec { sampleRate, 512, static_cast<juce::uint32> (numChannels) };
    // An RMS follower with instant attack and a 50 ms release feeds the detector, which runs with
    // the gate times above.
    peakHold.setLevelCalculationType (juce::dsp::BallisticsFilterLevelCalculationType::RMS);
    peakHold.setAttackTime (0.0f);
    peakHold.setReleaseTime (50.0f);
    peakHold.prepare (spec);
    detector.setAttackTime (gateAttackMs);
    detector.setReleaseTime (gateReleaseMs);
    detector.prepare (spec);
}

void WindowLevels::add (const juce::AudioBuffer<float>& audio, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
    {
        for (int c = 0; c < channels; ++c)
        {
            auto x = audio.getSample (c, i);
            // A NaN or infinity counts as silence, so one bad sample cannot spoil the sum or the
            // filters' state.
            x = std::isfinite (x) ? x : 0.0f;
            energy += static_cast<double> (x) * x;
            detectorPeak = std::max (detectorPeak, detector.processSample (c, peakHold.processSample (c, x)));
        }
        // Windows are counted in frames: every channel of a sample adds to the sum before the
        // count moves on.
        if (++filled == windowLength)
            closeWindow();
    }
}

void WindowLevels::closeWindow()
{
    // Mean power over every sample of every channel: 4800 frames of 2 channels summing to 96 give
    // 0.01, or -20 dB. The detector peak is an amplitude, so it is squared into a power.
    windows.push_back ({ decibels (energy / (static_cast<double> (filled) * channels)),
                         decibels (static_cast<double> (detectorPeak) * detectorPeak) });
    energy = 0.0;
    detectorPeak = 0.0f;
    filled = 0;
}

std::vector<Window> WindowLevels::finish()
{
    // A partial last window counts as a whole one.
    if (filled > 0)
        closeWindow();
    return std::move (windows);
}

Choice choose (std::vector<Window> windows)
{
    std::vector<float> rms, detected;
    for (const auto& window : windows)
    {
        rms.push_back (window.rmsDb);
        detected.push_back (window.detectorDb);
    }

    Choice choice;
    // With no windows, or with every window at the silence floor, there is nothing to measure.
    if (rms.empty() || *std::max_element (rms.begin(), rms.end()) <= silenceDb)
    {
        choice.warning = "it holds no sound to measure a noise floor from; " + theDefault();
        return choice;
    }

    const auto floor = percentile (rms, quietPercentile);
    const auto loud = percentile (rms, loudPercentile);
    if (loud - floor < quietPassageDb)
    {
        choice.warning = "it has no quiet passage (its quietest moments are only " + juce::String (loud - floor, 1) +
                         " dB below its loud ones), so its noise floor cannot be told; " + theDefault();
        return choice;
    }

    choice.floorDb = floor;
    // The threshold comes from the detector's level in the quiet windows, not from their RMS, plus
    // the margin.
    choice.thresholdDb = juce::jlimit (-100.0f, 0.0f, percentile (detected, quietPercentile) + marginDb);
    return choice;
}

Choice measure (juce::AudioFormatReader& reader, juce::int64 length)
{
    constexpr int blockSize = 65536;
    const auto channels = static_cast<int> (reader.numChannels);
    juce::AudioBuffer<float> block (channels, blockSize);
    WindowLevels windows (reader.sampleRate, channels);
    // Reads in blocks of 65536 frames, so a length of 100000 gives 65536 and then 34464. A failed
    // read stops early, and the windows read so far are still judged.
    for (juce::int64 position = 0; position < length; position += blockSize)
    {
        const auto n = static_cast<int> (std::min<juce::int64> (blockSize, length - position));
        if (! reader.read (&block, 0, n, position, true, true))
            break;
        windows.add (block, n);
    }
    return choose (windows.finish());
}
} // namespace autothreshold

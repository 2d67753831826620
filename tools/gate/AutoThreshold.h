#pragma once

// A threshold set from the recording's own noise floor. The recording is measured in
// windows of 50 ms. Its noise floor is the RMS level (over all channels) that the
// quietest 10 % of windows stay under. The gate does not compare that RMS with its
// threshold, though: its detector (JUCE's noise gate: a level that jumps to each peak
// and falls over 50 ms, then follows that within a millisecond and falls over 300 ms)
// reads well above a steady noise's RMS, some 11 dB on Gaussian hiss and 1.5 dB on mains
// hum. The threshold is therefore set 3 dB above what that same detector reads in the
// quietest 10 % of windows, so that the gate closes there. Where those windows are less than
// 20 dB below the loudest 5 % (by RMS), the recording has no quiet passage to learn
// from, and the plug-in's default threshold stands.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include <optional>
#include <vector>

namespace autothreshold
{
constexpr double windowSeconds = 0.05;
constexpr double quietPercentile = 10.0, loudPercentile = 95.0;
constexpr float marginDb = 3.0f;        // above the detector's reading in the quiet windows
constexpr float quietPassageDb = 20.0f; // how far below the loud windows the floor must lie
constexpr float silenceDb = -120.0f;    // the level digital silence counts as
constexpr float defaultThresholdDb = -42.05f;

struct Choice
{
    std::optional<float> floorDb; // empty when the recording has no quiet passage
    float thresholdDb = defaultThresholdDb;
    juce::String warning;
};

// Each window's level, in dBFS: the RMS over all channels, and the highest reading of
// a detector like the gate's.
struct Window
{
    float rmsDb, detectorDb;
};

class WindowLevels
{
public:
    WindowLevels (double sampleRate, int numChannels);

    void add (const juce::AudioBuffer<float>& audio, int numSamples);
    std::vector<Window> finish();

private:
    void closeWindow();

    int windowLength, channels, filled = 0;
    double energy = 0.0;
    float detectorPeak = 0.0f;
    juce::dsp::BallisticsFilter<float> peakHold, detector;
    std::vector<Window> windows;
};

Choice choose (std::vector<Window> windows);

// Reads the reader's first `length` frames once and chooses from them.
Choice measure (juce::AudioFormatReader& reader, juce::int64 length);
} // namespace autothreshold

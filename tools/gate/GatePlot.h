#pragma once

// What the gate did to a file, window by window, and a picture of it: input and output
// levels over time, the threshold, and the stretches where the gate turned the sound
// down by more than 6 dB.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <vector>

namespace gateplot
{
// The run in windows of 10 ms: the input's and output's peak over all channels, and
// whether the output's energy was more than 6 dB below the input's (windows of
// digital silence count as neither).
class Timeline
{
public:
    explicit Timeline (double sampleRate);

    void add (const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out, int numSamples);
    void finish(); // closes the last, partial window

    // The share of windows with sound in which the gate attenuated by more than 6 dB.
    double attenuatedShare() const;

    enum class Window : signed char
    {
        silent,
        passed,
        attenuated
    };

    double windowSeconds() const { return static_cast<double> (windowLength) / sampleRate; }
    double seconds() const { return static_cast<double> (samplesSeen) / sampleRate; }

    std::vector<float> inputPeaks, outputPeaks;
    std::vector<Window> windows;

private:
    void closeWindow();

    double sampleRate;
    int windowLength, filled = 0;
    juce::int64 samplesSeen = 0;
    double inEnergy = 0.0, outEnergy = 0.0;
    float inPeak = 0.0f, outPeak = 0.0f;
};

struct Labels
{
    juce::String title;                // the file's name
    std::optional<float> thresholdDb;  // drawn as a line where the gate was on
    std::optional<float> noiseFloorDb; // the floor an automatic threshold was set from
};

// The plot area inside a picture of the given size: levels from 0 dBFS at its top to
// -100 dBFS at its bottom, time from its left edge to its right.
juce::Rectangle<int> plotAreaFor (int width, int height);

// The fill of the stretches where the gate attenuated by more than 6 dB.
inline const juce::Colour attenuatedShade { 0xfff7d3d3 };

juce::Image draw (const Timeline& timeline, const Labels& labels, int width = 1400, int height = 600);

// Writes the picture as a PNG, into a temporary file moved into place when complete.
bool writePng (const juce::Image& picture, const juce::File& file);
} // namespace gateplot

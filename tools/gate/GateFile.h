#pragma once

// Gating one audio file through the plug-in, loaded as a host loads it: the part of
// velmarind-gate that a single run and every job of a batch share, so that both write
// the same bytes.

#include "GatePlot.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <optional>

namespace gatefile
{
// A failure to report: one line on stderr, and the exit code.
struct Failure
{
    juce::String message;
    int exitCode;
};

constexpr int runError = 1, usageError = 2, interruptedExit = 130;

struct Settings
{
    std::optional<float> thresholdDb;
    bool gateOff = false, bypass = false;
    int blockSize = 512;
    juce::File plugin;
};

struct Levels
{
    float peak = 0.0f;
    double sumOfSquares = 0.0;

    void add (const juce::AudioBuffer<float>& buffer, int numSamples);
    juce::String describe (juce::int64 numValues) const;
};

struct Result
{
    double seconds = 0.0;
    Levels in, out;
    juce::int64 values = 0;
    std::optional<gateplot::Timeline> timeline;
    juce::String warning; // set when the file held less audio than its header promised
};

// What gating a file needs from around it.
struct Context
{
    // Runs plug-in set-up and tear-down on the thread JUCE's plug-in hosting expects.
    std::function<void (const std::function<void()>&)> onMainThread = [] (const std::function<void()>& task) { task(); };
    // Told how many of the file's samples are done, after every block.
    std::function<void (juce::int64 done, juce::int64 total)> progress = [] (juce::int64, juce::int64) {};
    const std::atomic<bool>* interrupted = nullptr;
};

// Gates input into output (written next to it first, moved into place when complete).
// Throws Failure.
Result gateFile (const Settings& settings, const juce::File& input, const juce::File& output, const Context& context);

// The input's length in seconds from its header, or 0 where it cannot be read.
double secondsIn (const juce::File& input);
} // namespace gatefile

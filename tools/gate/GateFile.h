#pragma once

// Gating one audio file through the plug-in, loaded as a host loads it: the part of
// velmarind-gate that a single run and every job of a batch share, so that both write
// the same bytes.

#include "AutoThreshold.h"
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
    bool autoThreshold = false; // set from each recording's noise floor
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

// A recording to gate: a file, standard input held in a temporary file, or a WAV stream
// on standard input read as it arrives (live).
struct Input
{
    juce::File file;
    juce::String name; // as messages call it
    bool isStream = false, isLive = false;
    juce::MemoryBlock alreadyRead; // live: what was taken from standard input to see what it is

    static Input fromFile (const juce::File& f) { return { f, f.getFileName(), false, false, {} }; }
};

// Where the result goes: a file, in the format its extension names, or standard output.
struct Output
{
    juce::File file;
    bool toStandardOutput = false;
    juce::String extension; // the format, as a file extension (".wav")

    static Output toFile (const juce::File& f) { return { f, false, f.getFileExtension() }; }
};

struct Result
{
    double seconds = 0.0;
    Levels in, out;
    juce::int64 values = 0;
    std::optional<gateplot::Timeline> timeline;
    std::optional<autothreshold::Choice> automatic; // with --threshold auto
    juce::String warning;                           // set when the file held less audio than its header promised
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
Result gateFile (const Settings& settings, const Input& input, const Output& output, const Context& context);

// The input's length in seconds from its header, or 0 where it cannot be read.
double secondsIn (const juce::File& input);

// Refuses, before any work, an output format this tool cannot write (given as a file
// extension such as ".mp3"). Throws Failure.
void checkOutputFormat (const juce::String& extension);

// The formats velmarind-gate reads: WAV, AIFF, FLAC, Ogg Vorbis and MP3.
void registerFormats (juce::AudioFormatManager& formats);
} // namespace gatefile

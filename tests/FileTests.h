#pragma once

// What the end-to-end tests share: running programs, temporary folders and audio files
// written and read through JUCE's formats.

#include "TestSignals.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace filetests
{
struct Run
{
    int exitCode;
    juce::String output;
};

inline Run runCommand (const juce::StringArray& args)
{
    juce::ChildProcess tool;
    if (! tool.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return { -1, "could not start" };
    auto text = tool.readAllProcessOutput();
    tool.waitForProcessToFinish (60000);
    return { static_cast<int> (tool.getExitCode()), text };
}

// A bash command line (pipes, redirections); its exit code is the script's.
inline Run runShell (const juce::String& script) { return runCommand ({ "/bin/bash", "-c", script }); }

// A path as one word of a bash command line.
inline juce::String quoted (const juce::File& file) { return "'" + file.getFullPathName() + "'"; }

#ifdef VELMARIND_GATE_TOOL
// velmarind-gate with this build's own VST3 (not one installed for the user), for a
// bash command line.
inline juce::String gateTool() { return juce::String ("'") + VELMARIND_GATE_TOOL + "' --plugin '" + VELMARIND_VST3_BUNDLE + "'"; }
#endif

// The first frames of some audio, all channels.
inline juce::AudioBuffer<float> firstFrames (const juce::AudioBuffer<float>& audio, int frames)
{
    juce::AudioBuffer<float> part (audio.getNumChannels(), frames);
    for (int c = 0; c < audio.getNumChannels(); ++c)
        part.copyFrom (c, 0, audio, c, 0, frames);
    return part;
}

// Alternating 40 ms notes and quiet hiss, for the gate to open and close on.
inline juce::AudioBuffer<float> testAudio (int numChannels, double sampleRate, int numSamples)
{
    juce::AudioBuffer<float> audio (numChannels, numSamples);
    const auto signal = testsignals::bursts();
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            audio.setSample (c, i, signal (c, i, sampleRate));
    return audio;
}

class Folder
{
public:
    Folder() { folder.createDirectory(); }
    ~Folder() { folder.deleteRecursively(); }
    juce::String path (const juce::String& name) const { return folder.getChildFile (name).getFullPathName(); }
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

private:
    juce::File folder = juce::File::createTempFile ("gate-tool");
};

inline void write (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bits)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());
    ASSERT_NE (format, nullptr);
    file.deleteFile();
    auto* stream = file.createOutputStream().release();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream, sampleRate, static_cast<unsigned> (audio.getNumChannels()), bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()));
}

struct Decoded
{
    juce::AudioBuffer<float> audio;
    double sampleRate = 0;
    unsigned bits = 0;
    juce::String format;
};

inline Decoded read (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return {};
    Decoded decoded { juce::AudioBuffer<float> (static_cast<int> (reader->numChannels),
                                                static_cast<int> (reader->lengthInSamples)),
                      reader->sampleRate, reader->bitsPerSample, reader->getFormatName() };
    reader->read (&decoded.audio, 0, static_cast<int> (reader->lengthInSamples), 0, true, true);
    return decoded;
}

} // namespace filetests

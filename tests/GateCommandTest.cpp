// velmarind-gate end to end: the built tool, the built bundle, real audio files.

#include "AudioCompare.h"
#include "PluginProcessor.h"
#include "TestSignals.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace
{
using audiocompare::largestDifference;
using audiocompare::sameBits;
struct Run
{
    int exitCode;
    juce::String output;
};

Run runCommand (const juce::StringArray& args);

Run runTool (juce::StringArray args)
{
    args.insert (0, VELMARIND_GATE_TOOL);
    return runCommand (args);
}

Run runCommand (const juce::StringArray& args)
{
    juce::ChildProcess tool;
    if (! tool.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return { -1, "could not start" };
    auto text = tool.readAllProcessOutput();
    tool.waitForProcessToFinish (60000);
    return { static_cast<int> (tool.getExitCode()), text };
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

juce::AudioBuffer<float> testAudio (int numChannels, double sampleRate, int numSamples)
{
    juce::AudioBuffer<float> audio (numChannels, numSamples);
    const auto signal = testsignals::bursts();
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            audio.setSample (c, i, signal (c, i, sampleRate));
    return audio;
}

void write (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bits)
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

Decoded read (const juce::File& file)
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

// What the processor itself makes of the audio in 512-sample blocks, as a host would run it.
juce::AudioBuffer<float> processedDirectly (juce::AudioBuffer<float> audio, double sampleRate, float thresholdDb, bool on)
{
    VelmarindAudioProcessor processor;
    const auto set = audio.getNumChannels() == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    processor.setBusesLayout ({ { set }, { set } });
    juce::MemoryOutputStream blob;
    blob.writeFloat (thresholdDb);
    blob.writeFloat (on ? 1.0f : 0.0f);
    processor.setStateInformation (blob.getData(), static_cast<int> (blob.getDataSize()));
    processor.prepareToPlay (sampleRate, 512);
    juce::MidiBuffer midi;
    for (int start = 0; start < audio.getNumSamples(); start += 512)
    {
        const auto n = std::min (512, audio.getNumSamples() - start);
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, n);
        processor.processBlock (block, midi);
    }
    return audio;
}

} // namespace

TEST (GateCommand, GatesFilesAsTheProcessorDoesInAHost)
{
    struct Case
    {
        const char* name;
        const char* file;
        int channels;
        double rate;
        int bits;
        juce::StringArray flags;
        float thresholdDb;
        bool on;
        bool bitExact;
    };
    const Case cases[] {
        { "default gate, stereo float WAV", "in.wav", 2, 48000.0, 32, {}, -42.05f, true, true },
        { "a threshold given", "in.wav", 2, 44100.0, 32, { "--threshold", "-20" }, -20.0f, true, true },
        { "mono float WAV", "in.wav", 1, 96000.0, 32, {}, -42.05f, true, true },
        { "gate off passes audio untouched", "in.wav", 2, 48000.0, 32, { "--off" }, -42.05f, false, true },
        { "Bypass passes audio untouched", "in.wav", 2, 48000.0, 32, { "--bypass" }, -42.05f, false, true },
        { "24-bit WAV", "in.wav", 2, 48000.0, 24, { "--threshold", "-30" }, -30.0f, true, false },
        { "16-bit FLAC", "in.flac", 1, 44100.0, 16, {}, -42.05f, true, false },
        { "24-bit AIFF", "in.aiff", 2, 48000.0, 24, {}, -42.05f, true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Folder folder;
        const auto input = folder.file (c.file);
        const auto output = folder.file (juce::String ("out") + input.getFileExtension());
        write (input, testAudio (c.channels, c.rate, 40000), c.rate, c.bits);
        const auto original = read (input);

        auto args = juce::StringArray { input.getFullPathName(), output.getFullPathName(), "--quiet" };
        args.addArray (c.flags);
        const auto run = runTool (args);
        ASSERT_EQ (run.exitCode, 0) << run.output;

        const auto result = read (output);
        EXPECT_EQ (result.format, original.format);
        EXPECT_EQ (result.sampleRate, c.rate);
        EXPECT_EQ (result.bits, original.bits);
        ASSERT_EQ (result.audio.getNumChannels(), c.channels);
        ASSERT_EQ (result.audio.getNumSamples(), 40000);

        const auto expected = processedDirectly (original.audio, c.rate, c.thresholdDb, c.on);
        if (c.bitExact)
        {
            EXPECT_TRUE (sameBits (result.audio, expected));
        }
        else
        {
            EXPECT_LE (largestDifference (result.audio, expected), 1.0f / static_cast<float> (1 << (c.bits - 2)));
        }
        if (c.on)
        {
            EXPECT_LT (result.audio.getRMSLevel (0, 0, 40000), original.audio.getRMSLevel (0, 0, 40000));
        }
    }
}

TEST (GateCommand, PrintsASummaryAndAnswersHelpAndVersion)
{
    Folder folder;
    ASSERT_EQ (runTool ({ "--make-demo", folder.path ("demo.wav") }).exitCode, 0);
    const auto run = runTool ({ folder.path ("demo.wav"), folder.path ("gated.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("8.00 s")) << run.output;
    EXPECT_TRUE (run.output.contains ("in:  peak")) << run.output;
    EXPECT_TRUE (run.output.contains ("gate attenuating by more than 6 dB")) << run.output;
    EXPECT_FALSE (run.output.contains ("[#")) << "no progress bar when not on a terminal";

    EXPECT_EQ (runTool ({ "--version" }).output.trim(), "velmarind-gate 1.0.1");
    const auto help = runTool ({ "--help" });
    EXPECT_EQ (help.exitCode, 0);
    EXPECT_TRUE (help.output.contains ("usage: velmarind-gate INPUT OUTPUT"));
}

TEST (GateCommand, RefusesBadInputWithoutTouchingTheOutput)
{
    Folder folder;
    write (folder.file ("stereo.wav"), testAudio (2, 48000.0, 4800), 48000.0, 32);
    write (folder.file ("three.wav"), testAudio (3, 48000.0, 4800), 48000.0, 32);
    folder.file ("text.wav").replaceWithText ("this is not audio");
    const auto stereo = folder.path ("stereo.wav");

    struct Case
    {
        const char* name;
        juce::StringArray args;
        int exitCode;
        const char* message;
    };
    const Case cases[] {
        { "missing input", { folder.path ("nothing.wav") }, 1, "no such file" },
        { "not an audio file", { folder.path ("text.wav") }, 1, "not a WAV, AIFF or FLAC file" },
        { "three channels", { folder.path ("three.wav") }, 1, "only mono and stereo" },
        { "output is the input", { stereo, stereo }, 2, "must not be the input" },
        { "missing plug-in", { stereo, "--plugin", folder.path ("none.vst3") }, 1, "no plug-in bundle" },
        { "threshold not a number", { stereo, "--threshold", "loud" }, 2, "not a number of dB" },
        { "threshold out of range", { stereo, "--threshold", "12" }, 2, "not a number of dB" },
        { "block size not a number", { stereo, "--block", "0.5" }, 2, "whole number" },
        { "unknown option", { stereo, "--louder" }, 2, "unknown option" },
        { "unwritable format", { stereo, "--quiet" }, 2, "cannot write .txt files" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto output = folder.file (juce::String (c.name) == "unwritable format" ? "result.txt" : "result.wav");
        output.replaceWithText ("precious");
        auto args = c.args;
        if (args.size() == 1 || ! args[1].endsWith (".wav"))
            args.insert (1, output.getFullPathName());

        const auto run = runTool (args);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        EXPECT_TRUE (run.output.startsWith ("velmarind-gate: error: ")) << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        EXPECT_EQ (run.output.trim().indexOfChar ('\n'), -1) << "one line: " << run.output;
        EXPECT_EQ (output.loadFileAsString(), "precious");
        EXPECT_EQ (folder.file ("").findChildFiles (juce::File::findFiles, false, "*.tmp*").size(), 0);
    }
}

// The LV2 edition through JUCE's LV2 hosting gives the same files as the VST3. The
// runs have a home of their own, so no installed copy of the plug-in is picked up.
TEST (GateCommand, Lv2EditionGatesFilesExactlyAsTheVst3)
{
    struct Case
    {
        const char* name;
        const char* file;
        int channels;
        double rate;
        int bits;
        juce::StringArray flags;
    };
    const Case cases[] {
        { "default gate, stereo float WAV", "in.wav", 2, 48000.0, 32, {} },
        { "mono at 96 kHz, odd blocks", "in.wav", 1, 96000.0, 32, { "--block", "7" } },
        { "a threshold at 44.1 kHz", "in.wav", 2, 44100.0, 32, { "--threshold", "-20" } },
        { "gate off", "in.wav", 2, 48000.0, 32, { "--off" } },
        { "Bypass", "in.wav", 2, 48000.0, 32, { "--bypass" } },
        { "24-bit AIFF", "in.aiff", 2, 48000.0, 24, { "--threshold", "-60", "--block", "4096" } },
    };

    Folder home;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Folder folder;
        const auto input = folder.file (c.file);
        write (input, testAudio (c.channels, c.rate, 40000), c.rate, c.bits);

        juce::StringArray outputs;
        for (const auto* bundle : { VELMARIND_VST3_BUNDLE, VELMARIND_LV2_BUNDLE })
        {
            const auto output = folder.file (juce::File (bundle).getFileExtension().substring (1) + input.getFileExtension());
            auto args = juce::StringArray { "env",
                                            "HOME=" + home.path (""),
                                            VELMARIND_GATE_TOOL,
                                            input.getFullPathName(),
                                            output.getFullPathName(),
                                            "--quiet",
                                            "--plugin",
                                            bundle };
            args.addArray (c.flags);
            const auto run = runCommand (args);
            ASSERT_EQ (run.exitCode, 0) << run.output;
            EXPECT_EQ (run.output, "") << "nothing on stdout or stderr with --quiet";
            outputs.add (output.getFullPathName());
        }
        EXPECT_TRUE (juce::File (outputs[0]).hasIdenticalContentTo (juce::File (outputs[1])));
        EXPECT_EQ (read (juce::File (outputs[1])).audio.getNumChannels(), c.channels);
    }
}

// An LV2 host runs the first copy of a plug-in it finds in its standard folders; the
// tool says so rather than silently running another copy than the one asked for.
TEST (GateCommand, RefusesAnLv2BundleThatAnInstalledCopyWouldShadow)
{
    Folder home, folder;
    const auto installed = home.file (".lv2").getChildFile (juce::File (VELMARIND_LV2_BUNDLE).getFileName());
    ASSERT_TRUE (juce::File (VELMARIND_LV2_BUNDLE).copyDirectoryTo (installed));
    write (folder.file ("in.wav"), testAudio (2, 48000.0, 4800), 48000.0, 32);

    const auto run = runCommand ({ "env", "HOME=" + home.path (""), VELMARIND_GATE_TOOL, folder.path ("in.wav"),
                                   folder.path ("out.wav"), "--plugin", VELMARIND_LV2_BUNDLE });
    EXPECT_EQ (run.exitCode, 1) << run.output;
    EXPECT_TRUE (run.output.contains ("another copy of this LV2 plug-in is installed at " + installed.getFullPathName()))
        << run.output;
    EXPECT_FALSE (folder.file ("out.wav").exists());

    const auto fromInstalled = runCommand ({ "env", "HOME=" + home.path (""), VELMARIND_GATE_TOOL, folder.path ("in.wav"),
                                             folder.path ("out.wav"), "--quiet", "--plugin", installed.getFullPathName() });
    EXPECT_EQ (fromInstalled.exitCode, 0) << fromInstalled.output;
}

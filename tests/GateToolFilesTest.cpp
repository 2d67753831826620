// velmarind-gate on WAV and FLAC files through each plug-in edition it can host (the
// VST3 bundle and the CLAP file this build made), against the reference model: the
// gate a user of the tool gets, on every system the tool is built for.

#include "AudioCompare.h"
#include "FileTests.h"
#include "ReferenceGate.h"

#include <gtest/gtest.h>

namespace
{
using filetests::Folder;
using filetests::read;
using filetests::runCommand;
using filetests::testAudio;
using filetests::write;

juce::AudioBuffer<float> modelled (juce::AudioBuffer<float> audio, double sampleRate, float thresholdDb)
{
    ReferenceGate model (thresholdDb);
    model.prepare (sampleRate, audio.getNumChannels());
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (c, i, model.processSample (c, audio.getSample (c, i)));
    return audio;
}

juce::StringArray editions()
{
    juce::StringArray plugins { VELMARIND_VST3_BUNDLE };
#ifdef VELMARIND_CLAP_FILE
    plugins.add (VELMARIND_CLAP_FILE);
#endif
    return plugins;
}
} // namespace

TEST (GateTool, GatesWavAndFlacThroughEachEditionExactlyAsTheModel)
{
    struct Case
    {
        const char* file;
        int channels;
        double rate;
        int bits;
        const char* block;
        float thresholdDb;
    };
    const Case cases[] {
        { "in.wav", 2, 44100.0, 32, "7", -30.0f },    { "in.wav", 1, 48000.0, 32, "512", -42.05f },
        { "in.wav", 2, 96000.0, 32, "4096", -50.0f }, { "in.flac", 2, 44100.0, 24, "1", -42.05f },
        { "in.flac", 1, 48000.0, 24, "333", -30.0f }, { "in.flac", 2, 96000.0, 16, "65536", -20.0f },
    };

    for (const auto& plugin : editions())
        for (const auto& c : cases)
        {
            SCOPED_TRACE (plugin + ", " + c.file + " at " + juce::String (c.rate) + " Hz, " + juce::String (c.bits) +
                          "-bit, blocks of " + c.block);
            Folder folder;
            const auto input = folder.file (c.file);
            const auto output = folder.file (juce::String ("out") + input.getFileExtension());
            write (input, testAudio (c.channels, c.rate, 30000), c.rate, c.bits);
            const auto original = read (input);

            const auto run =
                runCommand ({ VELMARIND_GATE_TOOL, "--plugin", plugin, "--block", c.block, "--threshold",
                              juce::String (c.thresholdDb), "--quiet", input.getFullPathName(), output.getFullPathName() });
            ASSERT_EQ (run.exitCode, 0) << run.output;

            // The model's samples, stored as the tool stores its own (the same bits).
            const auto expectedFile = folder.file (juce::String ("model") + input.getFileExtension());
            write (expectedFile, modelled (original.audio, c.rate, c.thresholdDb), c.rate, c.bits);
            const auto expected = read (expectedFile);
            const auto result = read (output);
            ASSERT_EQ (result.audio.getNumSamples(), 30000);
            EXPECT_TRUE (audiocompare::sameBits (result.audio, expected.audio))
                << "largest difference " << audiocompare::largestDifference (result.audio, expected.audio);
        }
}

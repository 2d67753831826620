// The processor's fixed answers, its layout rule, and how it copes with input a
// host should not send but might: non-finite audio, unprepared or oversized blocks,
// and thresholds outside the knob's range.

#include "AudioCompare.h"
#include "PluginProcessor.h"
#include "ReferenceGate.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using audiocompare::allFinite;
using audiocompare::sameBits;
// Every block and every reference gate runs at this rate.
constexpr double sampleRate = 48000.0;

// Samples come from absolute positions start to start + numSamples - 1, so blocks made with start
// 0 and then 512 continue one signal without a seam.
juce::AudioBuffer<float> blockOf (const testsignals::Signal& signal, std::int64_t start, int numSamples, int numChannels = 2)
{
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, signal (c, start + i, sampleRate));
    return buffer;
}

void process (VelmarindAudioProcessor& processor, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
}

// What a freshly prepared gate at the given threshold makes of the blocks.
juce::AudioBuffer<float> referenceOutput (juce::AudioBuffer<float> input, float thresholdDb)
{
    const juce::ScopedNoDenormals noDenormals;
    ReferenceGate reference (thresholdDb);
    // A fresh reference for each call, run sample by sample on each channel; the input, taken by
    // value, is overwritten in place and returned.
    reference.prepare (sampleRate, input.getNumChannels());
    for (int c = 0; c < input.getNumChannels(); ++c)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample (c, i, reference.processSample (c, input.getSample (c, i)));
    return input;
}

void restoreThresholdBits (VelmarindAudioProcessor& processor, float thresholdDb, bool on = true)
{
    juce::MemoryOutputStream blob;
    // The state is two floats, threshold then switch as 1 or 0, so any bit pattern, NaN and
    // infinities included, reaches setStateInformation as written.
    blob.writeFloat (thresholdDb);
    blob.writeFloat (on ? 1.0f : 0.0f);
    processor.setStateInformation (blob.getData(), static_cast<int> (blob.getDataSize()));
}
} // namespace

TEST (Processor, AnswersTheHostsFixedQuestions)
{
    VelmarindAudioProcessor processor;
    EXPECT_EQ (processor.getName(), "Velmarind Noisegate");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.getParameters().isEmpty());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    // Asking for program 3 and renaming program 0 must change nothing: there is one program and
    // its name stays empty.
    processor.setCurrentProgram (3);
    processor.changeProgramName (0, "renamed");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "");
    EXPECT_EQ (processor.getProgramName (-7), "");
    EXPECT_TRUE (processor.readOnOff());
    // An exact comparison: the default must be the float nearest -42.05.
    EXPECT_EQ (processor.readThreshold(), -42.05f);
}

TEST (Processor, ToggleTwiceRestoresTheSwitch)
{
    VelmarindAudioProcessor processor;
    // toggleOnOff returns the new state: a fresh processor is on, so the first toggle gives false.
    EXPECT_FALSE (processor.toggleOnOff());
    EXPECT_FALSE (processor.readOnOff());
    EXPECT_TRUE (processor.toggleOnOff());
    EXPECT_TRUE (processor.readOnOff());
}

TEST (Processor, AcceptsOnlyMonoToMonoAndStereoToStereo)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        const char* name;
        juce::Array<Set> in, out;
        bool accepted;
    };
    const Case cases[] {
        { "mono to mono", { Set::mono() }, { Set::mono() }, true },
        { "stereo to stereo", { Set::stereo() }, { Set::stereo() }, true },
        { "mono to stereo", { Set::mono() }, { Set::stereo() }, false },
        { "stereo to mono", { Set::stereo() }, { Set::mono() }, false },
        { "disabled input, stereo output", { Set::disabled() }, { Set::stereo() }, false },
        { "stereo input, disabled output", { Set::stereo() }, { Set::disabled() }, false },
        { "no buses", {}, {}, false },
        { "three channels", { Set::createLCR() }, { Set::createLCR() }, false },
        { "quadraphonic", { Set::quadraphonic() }, { Set::quadraphonic() }, false },
        { "one discrete channel", { Set::discreteChannels (1) }, { Set::discreteChannels (1) }, false },
        { "stereo plus an extra bus", { Set::stereo(), Set::mono() }, { Set::stereo(), Set::quadraphonic() }, true },
    };

    VelmarindAudioProcessor processor;
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses = c.in;
        layout.outputBuses = c.out;
        EXPECT_EQ (processor.isBusesLayoutSupported (layout), c.accepted) << c.name;
    }
}

TEST (Processor, BlocksTheGateCannotMeasurePassThroughAndDoNotPoisonIt)
{
    // 1e30 and the most negative float are finite, yet their squares overflow a float.
    const float poisons[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), 1e30f, -std::numeric_limits<float>::max() };

    for (const auto poison : poisons)
    {
        SCOPED_TRACE (poison);
        VelmarindAudioProcessor processor;
        processor.prepareToPlay (sampleRate, 512);

        // What the gate makes of the loud block and then the clean one, with the bad
        // block between them left out.
        auto loud = blockOf (testsignals::steadyTone (0.5), 0, 512);
        auto clean = blockOf (testsignals::bursts(), 0, 8192);
        juce::AudioBuffer<float> joined (2, 512 + 8192);
        joined.copyFrom (0, 0, loud, 0, 0, 512);
        joined.copyFrom (1, 0, loud, 1, 0, 512);
        joined.copyFrom (0, 512, clean, 0, 0, 8192);
        joined.copyFrom (1, 512, clean, 1, 0, 8192);
        // Expected output is the loud and clean blocks with the bad block left out: the gate must
        // go on as if it never saw it.
        const auto expected = referenceOutput (joined, -42.05f);

        process (processor, loud);
        auto bad = blockOf (testsignals::steadyTone (0.5), 512, 512);
        // One bad sample, in the right channel at position 100, makes the whole block
        // unmeasurable.
        bad.setSample (1, 100, poison);
        const auto badInput = bad;
        process (processor, bad);
        // The bad block must come back bit for bit as it went in.
        EXPECT_TRUE (sameBits (bad, badInput));

        process (processor, clean);
        EXPECT_TRUE (allFinite (clean));
        juce::AudioBuffer<float> expectedClean (2, 8192);
        // The expected clean part starts after the 512 loud samples.
        expectedClean.copyFrom (0, 0, expected, 0, 512, 8192);
        expectedClean.copyFrom (1, 0, expected, 1, 512, 8192);
        EXPECT_TRUE (sameBits (clean, expectedClean));
    }
}

TEST (Processor, GateThresholdStaysWithinTheKnobsRange)
{
    struct Case
    {
        const char* name;
        float stored;
        float gatedAs;
    };
    // Stored thresholds outside -100 to 0 dB gate at the nearer end; NaN leaves the default -42.05
    // in force.
    const Case cases[] {
        { "far below the range", -300.0f, -100.0f },
        { "minus infinity", -std::numeric_limits<float>::infinity(), -100.0f },
        { "above the range", 12.0f, 0.0f },
        { "plus infinity", std::numeric_limits<float>::infinity(), 0.0f },
        { "NaN keeps the threshold the gate had", std::numeric_limits<float>::quiet_NaN(), -42.05f },
        { "inside the range", -61.5f, -61.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VelmarindAudioProcessor processor;
        processor.prepareToPlay (sampleRate, 512);
        // Restored on a prepared processor with the switch on.
        restoreThresholdBits (processor, c.stored);

        auto signal = blockOf (testsignals::bursts(), 0, 8192);
        const auto expected = referenceOutput (signal, c.gatedAs);
        process (processor, signal);
        EXPECT_TRUE (sameBits (signal, expected));

        auto silence = blockOf (testsignals::silence(), 0, 512);
        process (processor, silence);
        // Silence in must give exact zeros out, whatever the threshold.
        EXPECT_EQ (silence.getMagnitude (0, 512), 0.0f);
        EXPECT_TRUE (allFinite (silence));

        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        // The saved state begins with the stored float's bits unchanged: the limits apply to the
        // gate, not to what is saved, so -300 is saved as -300 and a NaN as the same NaN.
        const auto storedBits = juce::ByteOrder::littleEndianInt (saved.getData());
        std::uint32_t expectedBits;
        // memcpy reads the float's bits without breaking aliasing rules.
        std::memcpy (&expectedBits, &c.stored, 4);
        EXPECT_EQ (storedBits, expectedBits);
    }
}

TEST (Processor, UnpreparedChannelsPassThroughUntouched)
{
    {
        SCOPED_TRACE ("block before the first prepare");
        VelmarindAudioProcessor processor;
        auto buffer = blockOf (testsignals::bursts(), 0, 512);
        const auto input = buffer;
        process (processor, buffer);
        // Without prepareToPlay the block must come back unchanged.
        EXPECT_TRUE (sameBits (buffer, input));
    }
    {
        SCOPED_TRACE ("more channels than prepared");
        VelmarindAudioProcessor processor;
        // A mono layout prepares one channel, while the block below carries three.
        processor.setBusesLayout ({ { juce::AudioChannelSet::mono() }, { juce::AudioChannelSet::mono() } });
        processor.prepareToPlay (sampleRate, 512);

        auto buffer = blockOf (testsignals::bursts(), 0, 4096, 3);
        const auto input = buffer;
        process (processor, buffer);

        juce::AudioBuffer<float> firstChannel (1, 4096);
        firstChannel.copyFrom (0, 0, input, 0, 0, 4096);
        const auto gated = referenceOutput (firstChannel, -42.05f);
        // Channel 0 must be gated as the reference gates it; channels 1 and 2 were never prepared
        // and must come back bit for bit as they went in.
        EXPECT_EQ (std::memcmp (buffer.getReadPointer (0), gated.getReadPointer (0), 4096 * sizeof (float)), 0);
        for (int c = 1; c < 3; ++c)
            EXPECT_EQ (std::memcmp (buffer.getReadPointer (c), input.getReadPointer (c), 4096 * sizeof (float)), 0);
    }
}

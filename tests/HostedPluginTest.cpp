// The built bundle as a DAW sees it, loaded through JUCE's VST3 hosting.

#include "HostedPlugin.h"
#include "AudioCompare.h"
#include "ReferenceGate.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
using audiocompare::sameBits;
using Set = juce::AudioChannelSet;

// Builds a two-channel block from the signal at absolute sample positions start to start +
// numSamples - 1, so consecutive calls with an advancing start continue one stream; a numSamples
// of 0 gives an empty buffer.
juce::AudioBuffer<float> blockOf (const testsignals::Signal& signal, std::int64_t start, int numSamples,
                                  double sampleRate = 48000.0)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, signal (c, start + i, sampleRate));
    return buffer;
}

// The processor's own state is 8 bytes: the threshold float at offset 0 and the on/off float at
// offset 4. MemoryOutputStream writes floats little-endian, the order savedControls in the editor
// test reads back.
juce::MemoryBlock blob (float thresholdDb, float onOff)
{
    juce::MemoryOutputStream stream;
    stream.writeFloat (thresholdDb);
    stream.writeFloat (onOff);
    return stream.getMemoryBlock();
}

// Throws instead of returning null, so a missing bypass fails the test with an exception rather
// than a null dereference.
juce::AudioProcessorParameter& bypassOf (juce::AudioPluginInstance& instance)
{
    auto* bypass = instance.getBypassParameter();
    if (bypass == nullptr)
        throw std::runtime_error ("no bypass parameter");
    return *bypass;
}

// The MIDI buffer stays empty because the plug-in neither accepts nor produces MIDI, as
// HasOnlyTheBypassParameter checks.
void process (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    instance.processBlock (buffer, midi);
}
} // namespace

TEST (HostedPlugin, ShowsItsIdentity)
{
    const auto description = hosted::describeBundle();
    ASSERT_NE (description, nullptr);
    EXPECT_EQ (description->name, "Velmarind Noisegate");
    EXPECT_EQ (description->manufacturerName, "Korvel Audio");
    EXPECT_EQ (description->version, "1.0.1");
    EXPECT_EQ (description->category, "Fx|Dynamics");
    EXPECT_EQ (description->pluginFormatName, "VST3");
    EXPECT_FALSE (description->isInstrument);

    auto instance = hosted::loadBundle();
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getMainBusNumInputChannels(), 2);
    EXPECT_EQ (instance->getMainBusNumOutputChannels(), 2);
    EXPECT_EQ (instance->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (instance->getBus (false, 0)->getName(), "Output");
}

TEST (HostedPlugin, HasOnlyTheBypassParameter)
{
    auto instance = hosted::loadBundle();
    ASSERT_NE (instance, nullptr);
    const auto& parameters = instance->getParameters();
    ASSERT_EQ (parameters.size(), 1);
    EXPECT_EQ (parameters[0]->getName (128), "Bypass");
    EXPECT_EQ (parameters[0]->getDefaultValue(), 0.0f);
    EXPECT_EQ (parameters[0]->getValue(), 0.0f);
    EXPECT_EQ (&bypassOf (*instance), parameters[0]);
    auto* hostedParameter = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameters[0]);
    ASSERT_NE (hostedParameter, nullptr);
    // juce::String of an int is its decimal text, so the hosted ID must be that number written in
    // decimal.
    EXPECT_EQ (hostedParameter->getParameterID(), juce::String (0x62797073));

    EXPECT_EQ (instance->getLatencySamples(), 0);
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_FALSE (instance->supportsDoublePrecisionProcessing());
}

// Speaker arrangements only: VST3 lets a host deactivate any bus, and the wrapper
// then feeds the processor silence without changing its layout.
TEST (HostedPlugin, NegotiatesOnlyMatchingMonoOrStereo)
{
    struct Case
    {
        const char* name;
        Set in, out;
        bool accepted;
    };
    const Case cases[] {
        { "mono to mono", Set::mono(), Set::mono(), true },
        { "stereo to stereo", Set::stereo(), Set::stereo(), true },
        { "mono to stereo", Set::mono(), Set::stereo(), false },
        { "stereo to mono", Set::stereo(), Set::mono(), false },
        { "stereo to 5.1", Set::stereo(), Set::create5point1(), false },
        { "5.1", Set::create5point1(), Set::create5point1(), false },
        { "LCR", Set::createLCR(), Set::createLCR(), false },
    };

    auto instance = hosted::loadBundle();
    ASSERT_NE (instance, nullptr);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        // setBusesLayout returns whether the layout was accepted.
        EXPECT_EQ (instance->setBusesLayout (layout), c.accepted);

        const auto now = instance->getBusesLayout();
        const auto output = now.getMainOutputChannelSet();
        EXPECT_TRUE (output == Set::mono() || output == Set::stereo());
        EXPECT_EQ (now.getMainInputChannelSet(), output);
        EXPECT_EQ (output, c.accepted ? c.out : Set::stereo());
        // Restores stereo so each case starts from the same layout, whatever the previous case
        // did.
        instance->setBusesLayout ({ { Set::stereo() }, { Set::stereo() } });
    }
}

// The rates hosts pick, with blocks of every length a host may send in one stream
// (0 and 1 included): bit for bit the model.
TEST (HostedPlugin, GatesExactlyLikeTheModel)
{
    struct Case
    {
        const char* name;
        double sampleRate;
        testsignals::Signal signal;
    };
    const std::vector<Case> cases { { "bursts at 44.1 kHz", 44100.0, testsignals::bursts() },
                                    { "bursts at 48 kHz", 48000.0, testsignals::bursts() },
                                    { "independent stereo at 96 kHz", 96000.0, testsignals::independentStereo() } };
    // Over 96 blocks these eight sizes repeat 12 times, and one cycle is 8651 samples, so each
    // case runs 103812 samples. The largest size, 4096, is the block size the plug-in is prepared
    // for.
    const std::vector<int> blockSizes { 512, 1, 7, 4096, 0, 33, 2, 4000 };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto instance = hosted::loadBundle (c.sampleRate, 4096);
        ASSERT_NE (instance, nullptr);
        instance->prepareToPlay (c.sampleRate, 4096);
        // Built with its default threshold, which the freshly loaded plug-in must therefore match.
        ReferenceGate reference;
        reference.prepare (c.sampleRate, 2);

        // Both the plug-in and the model keep their state across blocks, so block boundaries,
        // including empty and one-sample blocks, must not change a single output bit.
        std::int64_t position = 0;
        for (int b = 0; b < 96; ++b)
        {
            const auto n = blockSizes[static_cast<size_t> (b) % blockSizes.size()];
            auto buffer = blockOf (c.signal, position, n, c.sampleRate);
            position += n;
            auto expected = buffer;
            {
                // The model runs with denormals flushed, so bit-for-bit equality holds only if the
                // plug-in's processing flushes them too.
                const juce::ScopedNoDenormals noDenormals;
                for (int channel = 0; channel < 2; ++channel)
                    for (int i = 0; i < n; ++i)
                        expected.setSample (channel, i, reference.processSample (channel, expected.getSample (channel, i)));
            }
            process (*instance, buffer);
            ASSERT_TRUE (sameBits (buffer, expected)) << "block " << b << " of " << n << " samples";
        }
        instance->releaseResources();
    }
}

TEST (HostedPlugin, BypassPassesAudioThroughWhileTheGateIsOn)
{
    auto instance = hosted::loadBundle (48000.0, 512);
    ASSERT_NE (instance, nullptr);
    // Bypass is switched on before prepareToPlay, so the very first block must already pass
    // through unchanged.
    bypassOf (*instance).setValueNotifyingHost (1.0f);
    instance->prepareToPlay (48000.0, 512);

    for (int b = 0; b < 20; ++b)
    {
        // Positions advance by 512 per block, so the 20 blocks form one continuous stretch of the
        // burst signal.
        auto buffer = blockOf (testsignals::bursts(), b * 512, 512);
        const auto input = buffer;
        process (*instance, buffer);
        ASSERT_TRUE (sameBits (buffer, input)) << "block " << b;
    }
    instance->releaseResources();
}

TEST (HostedPlugin, ProjectReopensWithThresholdOnOffAndBypass)
{
    auto original = hosted::loadBundle();
    ASSERT_NE (original, nullptr);
    // The default component state is longer than 8 bytes because the wrapper's own block follows
    // the processor's 8 bytes.
    EXPECT_EQ (hosted::componentState (*original).getSize() > 8, true);
    hosted::setComponentState (*original, blob (-20.0f, 0.0f));
    bypassOf (*original).setValueNotifyingHost (1.0f);

    juce::MemoryBlock project;
    // The project blob holds both the component state and the bypass value, as a host would save
    // them.
    original->getStateInformation (project);

    auto reopened = hosted::loadBundle();
    ASSERT_NE (reopened, nullptr);
    reopened->setStateInformation (project.getData(), static_cast<int> (project.getSize()));
    // The bypass value is normalised, so any value from 0.5 up counts as bypassed.
    EXPECT_GE (bypassOf (*reopened).getValue(), 0.5f);

    const auto state = hosted::componentState (*reopened);
    ASSERT_GE (state.getSize(), 8u);
    // Only the first 8 bytes are compared, because the wrapper's block follows them.
    EXPECT_EQ (juce::MemoryBlock (state.getData(), 8), blob (-20.0f, 0.0f));
}

TEST (HostedPlugin, ProcessorReceivesOnlyItsOwnBytes)
{
    auto instance = hosted::loadBundle();
    ASSERT_NE (instance, nullptr);

    // The wrapper's own block follows our 8 bytes; keep it and put 5 bytes of ours
    // in front. If the processor were handed the wrapper's bytes too, its second
    // value would read 01 00 00 00 (non-zero: on) instead of running short (off).
    const auto saved = hosted::componentState (*instance);
    ASSERT_GT (saved.getSize(), 8u);
    // Keeps the first 4 bytes, the -33 dB threshold, and then adds a single byte 1, so the
    // processor's own part is 5 bytes, one short of a second float.
    juce::MemoryBlock crafted (blob (-33.0f, 0.0f).getData(), 4);
    const std::uint8_t one = 1;
    crafted.append (&one, 1);
    // The wrapper's block is copied from offset 8 of the saved state, past the processor's
    // original 8 bytes.
    crafted.append (static_cast<const char*> (saved.getData()) + 8, saved.getSize() - 8);
    hosted::setComponentState (*instance, crafted);

    const auto state = hosted::componentState (*instance);
    // The short second value must read as off (0.0) with the threshold kept. Reading on would mean
    // the processor was given the wrapper's bytes as well.
    EXPECT_EQ (juce::MemoryBlock (state.getData(), 8), blob (-33.0f, 0.0f));
}

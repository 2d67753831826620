// The processor's output, sample for sample and bit for bit, against the reference
// model and against JUCE's own juce::dsp::NoiseGate::process loop with the same
// settings, over block sizes, sample rates, channel counts and control changes.

#include "PluginProcessor.h"
#include "ReferenceGate.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <variant>

namespace
{
// Events a scenario can fire before a block; ToggleGate flips the processor's on/off state and the
// local referenceOn flag together, so the processor and the expected outputs stay in step.
struct ToggleGate
{
};
// PrepareAgain re-runs prepare on the processor, the model and the JUCE gate at the scenario's own
// sample rate, so all three restart together mid-stream.
struct PrepareAgain
{
};
// SetThreshold hands one value in dB to all three gates before the next block.
struct SetThreshold
{
    float db;
};
using Event = std::variant<ToggleGate, PrepareAgain, SetThreshold>;

// One case: the signal is sampled by channel and absolute position, then cut into blocks whose
// sizes cycle through blockSizes until numBlocks blocks have run.
struct Scenario
{
    const char* name;
    double sampleRate;
    int numChannels;
    testsignals::Signal signal;
    std::vector<int> blockSizes; // used in turn until numBlocks blocks are processed
    int numBlocks;
    // Keyed by the index of the block the events precede; a multimap lets several events share one
    // block, and for equal keys they are applied in the order they were inserted.
    std::multimap<int, Event> eventsBeforeBlock {};
};

// Feeds the processor, the model and JUCE's NoiseGate identical copies of each block and reports
// the first sample where the processor's output differs in its bits from either of the other two.
class SideBySide
{
public:
    // Only a reference to the scenario is kept, so the Scenario must outlive this object; in run()
    // it does.
    explicit SideBySide (const Scenario& s) : scenario (s)
    {
        // Only the mono case sets a layout; with two channels the processor keeps the layout it
        // was constructed with.
        if (s.numChannels == 1)
            processor.setBusesLayout ({ { juce::AudioChannelSet::mono() }, { juce::AudioChannelSet::mono() } });

        // The block-size hint is deliberately smaller than the blocks that follow.
        processor.prepareToPlay (s.sampleRate, 64);
        reference.prepare (s.sampleRate, s.numChannels);
        // These are the settings under which JUCE's gate is compared; the JUCE comparison passes
        // only if the processor gives the same bits under exactly these values (attack and release
        // in milliseconds, threshold in dB).
        juceGate.setRatio (10.0f);
        juceGate.setAttack (0.99f);
        juceGate.setRelease (300.0f);
        juceGate.setThreshold (VelmarindAudioProcessor::defaultThresholdDb);
        prepareJuceGate();
    }

    // JUCE's gate gets the same 64-sample block-size hint as the processor, with the scenario's
    // channel count.
    void prepareJuceGate() { juceGate.prepare ({ scenario.sampleRate, 64, static_cast<juce::uint32> (scenario.numChannels) }); }

    // The final else catches every alternative that is neither ToggleGate nor PrepareAgain; a
    // fourth alternative added to Event would reach std::get<SetThreshold> and throw
    // std::bad_variant_access.
    void apply (const Event& event)
    {
        if (std::holds_alternative<ToggleGate> (event))
        {
            processor.toggleOnOff();
            // While referenceOn is false, expected and viaJuceLoop stay plain copies of the input,
            // so the processor must pass the audio through bit for bit.
            referenceOn = ! referenceOn;
        }
        else if (std::holds_alternative<PrepareAgain> (event))
        {
            processor.prepareToPlay (scenario.sampleRate, 64);
            reference.prepare (scenario.sampleRate, scenario.numChannels);
            prepareJuceGate();
        }
        else
        {
            const auto db = std::get<SetThreshold> (event).db;
            // Both processor calls are made, in this order, before the next block; the model and
            // JUCE's gate take the value directly.
            processor.writeThreshold (db);
            processor.applyThresholdToGate();
            reference.setThreshold (db);
            juceGate.setThreshold (db);
        }
    }

    // Returns an empty string when the block matched bit for bit.
    std::string processBlock (int blockIndex, int numSamples)
    {
        // Samples come from the running position rather than from zero, so the signal is
        // continuous across block boundaries whatever the block sizes are; a zero-size block
        // creates an empty buffer and moves nothing.
        juce::AudioBuffer<float> buffer (scenario.numChannels, numSamples);
        for (int c = 0; c < scenario.numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (c, i, scenario.signal (c, position + i, scenario.sampleRate));

        // Both copies are taken before the processor runs in place on buffer, so all three paths
        // start from the same input.
        juce::AudioBuffer<float> expected (buffer), viaJuceLoop (buffer);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);

        if (referenceOn)
        {
            // Flush-to-zero is enabled only for the model and JUCE loops; without it, very small
            // envelope values could come out with different bits.
            const juce::ScopedNoDenormals noDenormals;
            for (int c = 0; c < scenario.numChannels; ++c)
                for (int i = 0; i < numSamples; ++i)
                    expected.setSample (c, i, reference.processSample (c, expected.getSample (c, i)));
            // JUCE's gate processes the whole block in place through an AudioBlock view of
            // viaJuceLoop.
            juce::dsp::AudioBlock<float> block (viaJuceLoop);
            juceGate.process (juce::dsp::ProcessContextReplacing<float> (block));
        }

        position += numSamples;
        // The model is checked first, so the JUCE loop is compared only once the model has
        // matched.
        if (auto mismatch = firstDifference ("the model", buffer, expected, blockIndex); ! mismatch.empty())
            return mismatch;
        return firstDifference ("JUCE's loop", buffer, viaJuceLoop, blockIndex);
    }

    std::string firstDifference (const std::string& against, const juce::AudioBuffer<float>& got,
                                 const juce::AudioBuffer<float>& expected, int blockIndex) const
    {
        // memcmp compares raw bits, so a +0.0 against a -0.0 counts as a mismatch even though ==
        // would call them equal.
        for (int c = 0; c < scenario.numChannels; ++c)
            for (int i = 0; i < got.getNumSamples(); ++i)
                if (std::memcmp (got.getReadPointer (c) + i, expected.getReadPointer (c) + i, sizeof (float)) != 0)
                    return against + ": block " + std::to_string (blockIndex) + " channel " + std::to_string (c) + " sample " +
                           std::to_string (i) + ": got " + std::to_string (got.getSample (c, i)) + ", expected " +
                           std::to_string (expected.getSample (c, i));
        // An empty string means every channel and sample matched.
        return {};
    }

private:
    const Scenario& scenario;
    VelmarindAudioProcessor processor;
    ReferenceGate reference;
    juce::dsp::NoiseGate<float> juceGate;
    bool referenceOn = true;
    // A count of samples per channel since construction; PrepareAgain does not reset it, so the
    // signal carries on where it left off.
    std::int64_t position = 0;
};

// Returns the first mismatch message in the scenario, or an empty string once all numBlocks blocks
// have matched.
std::string run (const Scenario& scenario)
{
    SideBySide pair (scenario);

    for (int b = 0; b < scenario.numBlocks; ++b)
    {
        // Events keyed to block b are applied before that block is processed, so an event at key 0
        // takes effect from the very first sample.
        auto [first, last] = scenario.eventsBeforeBlock.equal_range (b);
        for (auto it = first; it != last; ++it)
            pair.apply (it->second);

        const auto& sizes = scenario.blockSizes;
        // Sizes repeat cyclically: with the seven sizes of "mixed block sizes", block 9 uses
        // sizes[9 % 7] = sizes[2] = 512, and block 4 uses a zero-length block.
        if (auto mismatch = pair.processBlock (b, sizes[static_cast<size_t> (b) % sizes.size()]); ! mismatch.empty())
            return mismatch;
    }
    return {};
}

using namespace testsignals;

const std::vector<Scenario>& scenarios()
{
    // Built once on first use and shared by later calls; each entry uses the default-empty event
    // map unless it lists its own.
    static const std::vector<Scenario> table {
        { "silence", 48000.0, 2, silence(), { 512 }, 20 },
        { "tone above threshold", 48000.0, 2, steadyTone (0.5), { 512 }, 40 },
        { "tone below threshold", 48000.0, 2, steadyTone (0.001), { 512 }, 40 },
        { "bursts at 44.1 kHz", 44100.0, 2, bursts(), { 512 }, 60 },
        { "bursts at 96 kHz", 96000.0, 2, bursts(), { 4096 }, 12 },
        { "independent stereo channels", 48000.0, 2, independentStereo(), { 512 }, 40 },
        { "mono", 48000.0, 1, bursts(), { 512 }, 30 },
        { "single-sample blocks", 48000.0, 2, bursts(), { 1 }, 6000 },
        { "seven-sample blocks", 44100.0, 2, bursts(), { 7 }, 2000 },
        { "mixed block sizes", 48000.0, 2, bursts(), { 1, 7, 512, 4096, 0, 33, 2 }, 70 },
        { "gate off passes audio untouched", 48000.0, 2, bursts(), { 512 }, 30, { { 0, ToggleGate {} } } },
        { "gate toggled mid-stream continues from the frozen state",
          48000.0,
          2,
          bursts(),
          { 256 },
          60,
          { { 5, ToggleGate {} }, { 17, ToggleGate {} }, { 30, ToggleGate {} }, { 41, ToggleGate {} } } },
        { "second prepare restarts the envelope", 48000.0, 2, steadyTone (0.5), { 512 }, 30, { { 12, PrepareAgain {} } } },
        { "threshold changes between blocks",
          48000.0,
          2,
          bursts(),
          { 512 },
          60,
          { { 10, SetThreshold { -20.0f } },
            { 25, SetThreshold { -100.0f } },
            { 40, SetThreshold { 0.0f } },
            { 50, SetThreshold { -61.3f } } } },
    };
    return table;
}
} // namespace

// SCOPED_TRACE labels any failure with the scenario name, and comparing against "" prints the
// mismatch message; EXPECT_EQ lets the remaining scenarios run after a failure.
TEST (GateReference, ProcessorMatchesTheModelAndJucesLoopBitForBit)
{
    for (const auto& scenario : scenarios())
    {
        SCOPED_TRACE (scenario.name);
        EXPECT_EQ (run (scenario), "");
    }
}

// Pins the model's coefficients at two sample rates to fixed values within 1e-5, and its threshold
// at 48 kHz within 1e-7.
TEST (GateReference, ModelHasTheDocumentedCoefficients)
{
    ReferenceGate at48k, at44k;
    at48k.prepare (48000.0, 1);
    at44k.prepare (44100.0, 1);

    EXPECT_NEAR (at48k.attackCoefficient(), 0.87615, 1e-5);
    EXPECT_NEAR (at48k.releaseCoefficient(), 0.99956, 1e-5);
    EXPECT_NEAR (at48k.rmsReleaseCoefficient(), 0.99739, 1e-5);
    EXPECT_NEAR (at44k.attackCoefficient(), 0.86596, 1e-5);
    EXPECT_NEAR (at44k.releaseCoefficient(), 0.99953, 1e-5);
    EXPECT_NEAR (at44k.rmsReleaseCoefficient(), 0.99715, 1e-5);
    EXPECT_NEAR (at48k.threshold(), 0.0078977, 1e-7);
}

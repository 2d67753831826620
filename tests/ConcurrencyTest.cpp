// Instances gating on audio threads of their own while other threads turn the
// threshold, toggle, save and restore, as editors and a host do at once. Run under
// ThreadSanitizer too.

#include "PluginProcessor.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace
{
// Saved state is 8 bytes: the threshold float, then the on/off float. The on/off word must be
// exactly the bits of 1.0f or of +0.0f. Restored values such as 2.5 or -0.0 therefore count as bad
// if they come back out as they went in.
bool isDefinedBlob (const juce::MemoryBlock& blob)
{
    if (blob.getSize() != 8)
        return false;
    const auto onOff = juce::ByteOrder::littleEndianInt (static_cast<const char*> (blob.getData()) + 4);
    return onOff == 0x3F800000u || onOff == 0u;
}

// Builds the same two-float layout that isDefinedBlob reads, for use as restore input.
juce::MemoryBlock blobOf (float thresholdDb, float onOff)
{
    juce::MemoryOutputStream stream;
    stream.writeFloat (thresholdDb);
    stream.writeFloat (onOff);
    return stream.getMemoryBlock();
}

struct Counters
{
    // Atomics, because three threads per instance, across several instances, bump these counters
    // at once.
    std::atomic<int> nonFiniteBlocks { 0 }, badBlobs { 0 }, blocksProcessed { 0 };
};

// One instance with its audio thread, an editor-like thread and a host-like thread.
class RacedInstance
{
public:
    // prepareToPlay runs before any thread starts, so processBlock never sees an unprepared
    // processor.
    RacedInstance (Counters& c, int blocks) : counters (c)
    {
        processor.prepareToPlay (48000.0, 256);
        threads.emplace_back ([this, blocks] { runAudio (blocks); });
        threads.emplace_back ([this] { runKnobAndSwitch(); });
        threads.emplace_back ([this] { runHost(); });
    }

    // The audio thread stops after its blocks. The other two poll audioDone and stop soon after,
    // so these joins return.
    ~RacedInstance()
    {
        for (auto& thread : threads)
            thread.join();
    }

private:
    void runAudio (int blocks)
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        const auto signal = testsignals::bursts();
        for (int block = 0; block < blocks; ++block)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (c, i, signal (c, block * 256 + i, 48000.0));
            processor.processBlock (buffer, midi);
            // A NaN or infinity anywhere in the block makes the peak non-finite.
            if (! std::isfinite (buffer.getMagnitude (0, 256)))
                ++counters.nonFiniteBlocks;
            ++counters.blocksProcessed;
        }
        audioDone = true;
    }

    void runKnobAndSwitch()
    {
        for (int turn = 0; ! audioDone; ++turn)
        {
            // Sweeps -100 to 0 dB in 1 dB steps, wrapping every 101 turns. The gate is toggled on
            // every fifth turn.
            processor.writeThreshold (-100.0f + static_cast<float> (turn % 101));
            processor.applyThresholdToGate();
            if (turn % 5 == 0)
                processor.toggleOnOff();
            std::this_thread::yield();
        }
    }

    void runHost()
    {
        // Restores include a valid state, an out-of-range threshold, NaN with on/off 2.5, and
        // infinity with -0.0.
        const juce::MemoryBlock restores[] { blobOf (-20.0f, 1.0f), blobOf (-300.0f, 0.0f),
                                             blobOf (std::numeric_limits<float>::quiet_NaN(), 2.5f),
                                             blobOf (std::numeric_limits<float>::infinity(), -0.0f) };
        for (int call = 0; ! audioDone; ++call)
        {
            juce::MemoryBlock saved;
            processor.getStateInformation (saved);
            if (! isDefinedBlob (saved))
                ++counters.badBlobs;
            const auto& blob = restores[call % 4];
            processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
            std::this_thread::yield();
        }
    }

    Counters& counters;
    VelmarindAudioProcessor processor;
    std::atomic<bool> audioDone { false };
    std::vector<std::thread> threads;
};
} // namespace

TEST (Concurrency, ControlsAndStateCallsRaceTheAudioThreadsSafely)
{
    constexpr int instances = 3, blocks = 2000;
    Counters counters;
    {
        // Leaving this scope destroys every instance, and so joins all threads, before the
        // counters are read.
        std::vector<std::unique_ptr<RacedInstance>> raced;
        for (int i = 0; i < instances; ++i)
            raced.push_back (std::make_unique<RacedInstance> (counters, blocks));
    }

    // 3 instances × 2000 blocks = 6000.
    EXPECT_EQ (counters.blocksProcessed.load(), instances * blocks);
    EXPECT_EQ (counters.nonFiniteBlocks.load(), 0);
    EXPECT_EQ (counters.badBlobs.load(), 0);
}

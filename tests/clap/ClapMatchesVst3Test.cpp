// The CLAP editions against the VST3, both as hosts load them: the built CLAP file
// through our CLAP host, the built VST3 bundle through JUCE's hosting, the threshold
// set by a parameter in one and by the saved state in the other. Bit for bit.

#include "../HostedPlugin.h"
#include "../TestSignals.h"
#include "ClapHost.h"

#include <gtest/gtest.h>

#include <cstring>

// Each case builds a fresh VST3 and a fresh CLAP instance and gives both the same burst signal.
// The signal's sample position carries on across blocks, so every block continues where the last
// one ended. Every block's outputs must then match byte for byte.
TEST (ClapMatchesVst3, AtSeveralThresholdsRatesAndBlockLengths)
{
    claphost::Library library;
    struct Case
    {
        const char* id;
        int channels;
        double rate;
        float thresholdDb;
    };
    // Each case pairs an edition with a sample rate and a threshold. The channel count in a case
    // must match its edition, because it sizes the VST3 buses and the CLAP buffers.
    for (const auto& c : { Case { claphost::stereoId, 2, 44100.0, -42.05f }, Case { claphost::stereoId, 2, 48000.0, -60.0f },
                           Case { claphost::stereoId, 2, 96000.0, -20.0f }, Case { claphost::monoId, 1, 48000.0, -50.0f },
                           Case { claphost::monoId, 1, 96000.0, -71.3f } })
    {
        // Both hosts are prepared for at most 4096 frames, which is the longest block in the list
        // below.
        auto vst3 = hosted::loadBundle (c.rate, 4096);
        ASSERT_NE (vst3, nullptr);
        const auto layout = c.channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        ASSERT_TRUE (vst3->setBusesLayout ({ { layout }, { layout } }));
        // The VST3 learns the threshold only from this saved state, with the switch on. The CLAP
        // learns it only from the parameter event below, so the test also checks that both routes
        // give the same gate.
        const auto bytes = claphost::stateBytes (c.thresholdDb, true);
        hosted::setComponentState (*vst3, juce::MemoryBlock (bytes.data(), bytes.size()));
        vst3->prepareToPlay (c.rate, 4096);

        claphost::Instance clap (library, c.id, c.rate, 4096);
        ASSERT_TRUE (clap.isValid());
        claphost::EventList events;
        // The event sits at frame 0 of the first block. The list is cleared after each block, so
        // later blocks carry no events.
        events.value (0, claphost::threshold, c.thresholdDb);

        std::int64_t position = 0;
        juce::MidiBuffer midi;
        // The lengths include 1, 7 and odd sizes, so block edges fall at positions such as 512,
        // 519, 4615 and 4616.
        for (const auto n : { 512, 7, 4096, 1, 1000, 3000, 333, 4096, 4096, 2048 })
        {
            juce::AudioBuffer<float> expected (c.channels, n);
            // The VST3 processes in place in expected. The CLAP therefore gets its own copy of the
            // input in in and writes to a separate out.
            std::vector<std::vector<float>> in (static_cast<size_t> (c.channels), std::vector<float> (static_cast<size_t> (n)));
            auto out = in;
            std::vector<const float*> inputs;
            std::vector<float*> outputs;
            for (int ch = 0; ch < c.channels; ++ch)
            {
                // Each sample goes into the VST3 buffer and the CLAP input in one assignment, so
                // both see the same value.
                for (int i = 0; i < n; ++i)
                    expected.setSample (ch, i,
                                        in[static_cast<size_t> (ch)][static_cast<size_t> (i)] =
                                            testsignals::bursts() (ch, position + i, c.rate));
                inputs.push_back (in[static_cast<size_t> (ch)].data());
                outputs.push_back (out[static_cast<size_t> (ch)].data());
            }
            vst3->processBlock (expected, midi);
            clap.process (inputs, outputs, static_cast<uint32_t> (n), events);
            events.clear();
            for (int ch = 0; ch < c.channels; ++ch)
                ASSERT_EQ (std::memcmp (out[static_cast<size_t> (ch)].data(), expected.getReadPointer (ch),
                                        static_cast<size_t> (n) * sizeof (float)),
                           0)
                    << c.id << " at " << c.rate << " Hz, " << c.thresholdDb << " dB, block at " << position;
            position += n;
        }
    }
}

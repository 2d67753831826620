/*
 * One processor stays alive through a run and is replaced now and then. Each block may first
 * change its controls, state or preparation. Fixed storage is then wrapped in a buffer, filled
 * with one kind of hostile audio and processed. Findings counts blocks, samples, finite-input
 * blocks that came out non-finite, and saved states of the wrong shape. Every choice comes from
 * one mt19937, so a seed replays the same run.
 */
#pragma once

// Drives processors the way careless hosts and damaged projects do: random block
// sizes, sample rates and layouts, hostile audio (NaN, infinities, denormals,
// full-scale noise), and threshold changes, toggles, saves and restores between
// blocks. Deterministic for a given seed.

#include "AudioCompare.h"
#include "PluginProcessor.h"

#include <cmath>
#include <functional>
#include <limits>
#include <random>

class AudioFuzzer
{
public:
    struct Findings
    {
        long blocks = 0, samples = 0, nonFiniteOutputsForFiniteInput = 0, badSavedStates = 0;
    };

    // Runs `blocks` blocks; `aroundProcessBlock` wraps each processBlock call (the
    // allocation test arms its counter there).
    Findings run (unsigned seed, int blocks, const std::function<void (const std::function<void()>&)>& aroundProcessBlock = {})
    {
        std::mt19937 random (seed);
        Findings findings;
        juce::MidiBuffer midi;
        // Two channels of maxBlock floats made once; each block's buffer only points into these
        // and extraChannel, so sample storage is not remade per block.
        std::vector<float> storage (2 * maxBlock);
        auto processor = freshProcessor (random);

        for (int b = 0; b < blocks; ++b)
        {
            // About one block in 200 gets a new processor, with a new layout and maybe no
            // prepareToPlay.
            if (pick (random, 200) == 0)
                processor = freshProcessor (random);
            changeControls (*processor, random, findings);

            // One block in eight hands over three channels, more than the mono or stereo layout
            // has; the third is extraChannel.
            const auto numChannels = pick (random, 8) == 0 ? 3 : processor->getTotalNumOutputChannels();
            const auto numSamples = pickBlockSize (random);
            float* channels[3] = { storage.data(), storage.data() + maxBlock, extraChannel.data() };
            juce::AudioBuffer<float> buffer (channels, numChannels, numSamples);
            const auto finiteInput = fillWithHostileAudio (buffer, random);

            auto process = [&] { processor->processBlock (buffer, midi); };
            if (aroundProcessBlock)
                aroundProcessBlock (process);
            else
                process();

            // Blocks fed NaN or infinity are not judged; only finite input must give finite
            // output.
            if (finiteInput && ! audiocompare::allFinite (buffer))
                ++findings.nonFiniteOutputsForFiniteInput;
            ++findings.blocks;
            findings.samples += numSamples;
        }
        return findings;
    }

    static constexpr int maxBlock = 8192;

private:
    // Uniform over 0..below-1, so pick (random, 200) == 0 is a 1-in-200 chance.
    static int pick (std::mt19937& random, int below) { return std::uniform_int_distribution<int> (0, below - 1) (random); }

    std::unique_ptr<VelmarindAudioProcessor> freshProcessor (std::mt19937& random)
    {
        auto processor = std::make_unique<VelmarindAudioProcessor>();
        const auto set = pick (random, 2) == 0 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        processor->setBusesLayout ({ { set }, { set } });
        // One processor in ten is not prepared here, so it meets processBlock unprepared unless
        // case 5 prepares it later.
        if (pick (random, 10) != 0) // some are never prepared
            prepare (*processor, random);
        return processor;
    }

    static void prepare (VelmarindAudioProcessor& processor, std::mt19937& random)
    {
        const double rates[] {
            8000.0, 11025.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 384000.0
        };
        // The prepared block size is drawn apart from the blocks later sent, so a block may exceed
        // it.
        processor.prepareToPlay (rates[pick (random, 11)], pickBlockSize (random));
    }

    static int pickBlockSize (std::mt19937& random)
    {
        // A quarter of blocks get 0..7 samples, a quarter 0..599, half 0..maxBlock, so empty and
        // tiny blocks come often and storage always fits.
        switch (pick (random, 4))
        {
            case 0: return pick (random, 8);
            case 1: return pick (random, 600);
            default: return pick (random, maxBlock + 1);
        }
    }

    void changeControls (VelmarindAudioProcessor& processor, std::mt19937& random, Findings& findings)
    {
        // Cases 0 to 5 act; 6 to 11 do nothing, so half the blocks change nothing.
        switch (pick (random, 12))
        {
            case 0:
                processor.writeThreshold (std::uniform_real_distribution<float> (-100.0f, 0.0f) (random));
                processor.applyThresholdToGate();
                break;
            case 1: processor.toggleOnOff(); break;
            case 2:
            {
                juce::MemoryBlock saved;
                processor.getStateInformation (saved);
                // A good state is exactly 8 bytes whose last four, read little-endian, match one
                // of the two accepted patterns; for any other size nothing is read and the state
                // already counts as bad.
                const auto onOff =
                    saved.getSize() == 8 ? juce::ByteOrder::littleEndianInt (static_cast<const char*> (saved.getData()) + 4) : 1u;
                if (saved.getSize() != 8 || (onOff != 0u && onOff != 0x3F800000u))
                    ++findings.badSavedStates;
                break;
            }
            case 3:
            {
                // Random blobs of 0 to 12 bytes: shorter than, as long as and longer than a saved
                // state.
                std::vector<std::uint8_t> blob (static_cast<size_t> (pick (random, 13)));
                for (auto& byte : blob)
                    byte = static_cast<std::uint8_t> (pick (random, 256));
                processor.setStateInformation (blob.data(), static_cast<int> (blob.size()));
                break;
            }
            case 4:
            {
                const float awkward[] { std::numeric_limits<float>::quiet_NaN(),
                                        std::numeric_limits<float>::infinity(),
                                        -std::numeric_limits<float>::infinity(),
                                        -1e30f,
                                        1e30f,
                                        -200.0f,
                                        -1000.0f,
                                        40.0f };
                juce::MemoryOutputStream blob;
                // Eight bytes, the length of a saved state: one of the eight awkward floats, then
                // 1.0f.
                blob.writeFloat (awkward[pick (random, 8)]);
                blob.writeFloat (1.0f);
                processor.setStateInformation (blob.getData(), static_cast<int> (blob.getDataSize()));
                break;
            }
            case 5:
                // Re-preparing a live processor happens in about one block in 48 (1/12 × 1/4).
                if (pick (random, 4) == 0)
                    prepare (processor, random);
                break;
            default: break;
        }
    }

    // Returns whether every sample written is finite.
    static bool fillWithHostileAudio (juce::AudioBuffer<float>& buffer, std::mt19937& random)
    {
        const auto kind = pick (random, 9);
        std::uniform_real_distribution<float> fullScale (-1.0f, 1.0f);
        bool finite = true;
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                float x = 0.0f;
                switch (kind)
                {
                    case 0: x = 0.0f; break;
                    case 1: x = fullScale (random); break;
                    // Integer multiples of the smallest denormal, from -500 to 499 times, zero
                    // included.
                    case 2: x = std::numeric_limits<float>::denorm_min() * static_cast<float> (pick (random, 1000) - 500); break;
                    case 3: x = 1e-3f * std::sin (0.05f * static_cast<float> (i)); break;
                    // About one sample in 64 is NaN here, as is infinity or minus infinity in the
                    // next two kinds.
                    case 4: x = pick (random, 64) == 0 ? std::numeric_limits<float>::quiet_NaN() : fullScale (random); break;
                    case 5:
                        x = pick (random, 64) == 0 ? std::numeric_limits<float>::infinity() : 0.5f * fullScale (random);
                        break;
                    case 6:
                        x = pick (random, 64) == 0 ? -std::numeric_limits<float>::infinity() : 1e-4f * fullScale (random);
                        break;
                    // Finite, so these blocks are judged, yet as large as the largest float.
                    case 7: x = std::numeric_limits<float>::max() * fullScale (random); break;
                    // Kind 8 alternates 100-sample stretches: samples 0-99 at up to 0.3, 100-199
                    // at up to 1e-5, and so on.
                    default: x = (i / 100) % 2 == 0 ? 0.3f * fullScale (random) : 1e-5f * fullScale (random); break;
                }
                finite = finite && std::isfinite (x);
                buffer.setSample (c, i, x);
            }
        return finite;
    }

    std::vector<float> extraChannel = std::vector<float> (maxBlock);
};

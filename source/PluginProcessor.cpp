#include "PluginProcessor.h"
#include "PluginEditor.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
// True when every sample is one the gate's level detector can square: not NaN, not
// infinite, below 2^63 in size. Branch-free, so it vectorises.
bool samplesCanBeMeasured (const float* samples, int numSamples) noexcept
{
    // |x| >= 2^63, infinities and NaNs are exactly the magnitudes from 0x5f000000 up;
    // adding 0x21000000 carries those, and only those, into the top bit. An or of the
    // sums then tells with one load, and, add and or per sample (vectorised).
    std::uint32_t found = 0;

    for (int i = 0; i < numSamples; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, samples + i, sizeof (bits));
        found |= (bits & 0x7fffffffu) + 0x21000000u;
    }

    return (found & 0x80000000u) == 0;
}
} // namespace

VelmarindAudioProcessor::VelmarindAudioProcessor() : AudioProcessor (makeBusesProperties())
{
    thresholdDb = defaultThresholdDb;
    gateRatio = 10.0f;
    gateAttackMs = 0.99f;
    gateReleaseMs = 300.0f;

    noiseGate.setThreshold (thresholdDb.load());
    noiseGate.setRatio (gateRatio.load());
    noiseGate.setAttack (gateAttackMs.load());
    noiseGate.setRelease (gateReleaseMs.load());
    gateThresholdDb = thresholdDb.load();
    publishedGateThresholdDb = gateThresholdDb;
}

juce::AudioProcessor::BusesProperties VelmarindAudioProcessor::makeBusesProperties()
{
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

const juce::String VelmarindAudioProcessor::getName() const { return "Velmarind Noisegate"; }

void VelmarindAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    const auto numChannels = getTotalNumOutputChannels();
    takePublishedThreshold();
    noiseGate.prepare ({ sampleRate, static_cast<juce::uint32> (juce::jmax (0, maximumExpectedSamplesPerBlock)),
                         static_cast<juce::uint32> (numChannels) });
    preparedChannels = numChannels;
}

void VelmarindAudioProcessor::releaseResources() {}

void VelmarindAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (! gateEnabled.load())
        return;

    juce::ScopedNoDenormals noDenormals;
    takePublishedThreshold();

    // Channels the gate holds no state for pass through untouched.
    const auto numChannels = juce::jmin (buffer.getNumChannels(), preparedChannels);

    if (numChannels > 0 && buffer.getNumSamples() > 0 && gateCanMeasure (buffer, numChannels))
        gateChannels (buffer, numChannels);
}

// The gate's per-sample path, as juce::dsp::NoiseGate::process runs it, but over two
// channels at once: each channel's filters are a chain of dependent operations, and
// running two independent chains side by side lets the processor overlap them. Each
// channel's samples come out exactly as from process().
void VelmarindAudioProcessor::gateChannels (juce::AudioBuffer<float>& buffer, int numChannels) noexcept
{
    const auto numSamples = buffer.getNumSamples();
    auto* const* channels = buffer.getArrayOfWritePointers();
    int channel = 0;

    for (; channel + 1 < numChannels; channel += 2)
    {
        auto* first = channels[channel];
        auto* second = channels[channel + 1];
        for (int i = 0; i < numSamples; ++i)
        {
            first[i] = noiseGate.processSample (channel, first[i]);
            second[i] = noiseGate.processSample (channel + 1, second[i]);
        }
    }

    if (channel < numChannels)
    {
        auto* last = channels[channel];
        for (int i = 0; i < numSamples; ++i)
            last[i] = noiseGate.processSample (channel, last[i]);
    }
}

// A NaN, infinite or overflowing sample would leave the gate's filters NaN or
// infinite for good (putting out NaN, or stuck open). A block holding one passes
// through as it came, like a block with the gate off, and the gate carries on
// from where it was at the next block.
bool VelmarindAudioProcessor::gateCanMeasure (const juce::AudioBuffer<float>& buffer, int numChannels) noexcept
{
    for (int channel = 0; channel < numChannels; ++channel)
        if (! samplesCanBeMeasured (buffer.getReadPointer (channel), buffer.getNumSamples()))
            return false;
    return true;
}

void VelmarindAudioProcessor::takePublishedThreshold() noexcept
{
    const auto published = publishedGateThresholdDb.load();

    if (published != gateThresholdDb)
    {
        noiseGate.setThreshold (published);
        gateThresholdDb = published;
    }
}

std::optional<float> VelmarindAudioProcessor::gateThresholdFor (float storedThresholdDb) noexcept
{
    if (std::isnan (storedThresholdDb))
        return std::nullopt;

    return juce::jlimit (minimumThresholdDb, maximumThresholdDb, storedThresholdDb);
}

void VelmarindAudioProcessor::applyThresholdToGate() noexcept { applyThresholdToGate (thresholdDb.load()); }

void VelmarindAudioProcessor::applyThresholdToGate (float thresholdDbForGate) noexcept
{
    if (const auto forGate = gateThresholdFor (thresholdDbForGate))
        publishedGateThresholdDb.store (*forGate);
}

bool VelmarindAudioProcessor::toggleOnOff() noexcept
{
    const auto wasOn = gateEnabled.load();
    gateEnabled.store (! wasOn);
    return ! wasOn;
}

double VelmarindAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool VelmarindAudioProcessor::acceptsMidi() const { return false; }
bool VelmarindAudioProcessor::producesMidi() const { return false; }
bool VelmarindAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* VelmarindAudioProcessor::createEditor() { return new VelmarindAudioProcessorEditor (*this); }
bool VelmarindAudioProcessor::hasEditor() const { return true; }

int VelmarindAudioProcessor::getNumPrograms() { return 1; }
int VelmarindAudioProcessor::getCurrentProgram() { return 0; }
void VelmarindAudioProcessor::setCurrentProgram (int) {}
const juce::String VelmarindAudioProcessor::getProgramName (int) { return {}; }
void VelmarindAudioProcessor::changeProgramName (int, const juce::String&) {}

void VelmarindAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::ScopedLock lock (stateLock);
    writeState (destData, thresholdDb.load(), gateEnabled.load());
}

void VelmarindAudioProcessor::writeState (juce::MemoryBlock& destData, float savedThresholdDb, bool savedOn)
{
    juce::MemoryOutputStream stream (destData, true);
    stream.writeFloat (savedThresholdDb);
    stream.writeFloat (savedOn ? 1.0f : 0.0f);
}

void VelmarindAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // A missing or negative-sized blob reads as an empty one.
    static constexpr char noBytes = 0;
    const auto usable = data != nullptr && sizeInBytes > 0;

    {
        const juce::ScopedLock lock (stateLock);
        juce::MemoryInputStream stream (usable ? data : &noBytes, usable ? static_cast<size_t> (sizeInBytes) : 0, false);
        thresholdDb.store (stream.readFloat());
        gateEnabled.store (stream.readFloat() != 0.0f);
    }

    applyThresholdToGate();
    stateRestored.sendChangeMessage();
}

bool VelmarindAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto mainOutput = layouts.getMainOutputChannelSet();

    if (mainOutput != juce::AudioChannelSet::mono() && mainOutput != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == mainOutput;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new VelmarindAudioProcessor(); }

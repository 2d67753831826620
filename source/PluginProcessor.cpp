#include "PluginProcessor.h"
#include "PluginEditor.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
// True when any sample is NaN or infinite; branch-free so it vectorises.
bool containsNonFinite (const float* samples, int numSamples) noexcept
{
    std::uint32_t exponentAllOnes = 0;

    for (int i = 0; i < numSamples; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, samples + i, sizeof (bits));
        exponentAllOnes |= static_cast<std::uint32_t> ((bits & 0x7f800000u) == 0x7f800000u);
    }

    return exponentAllOnes != 0;
}
} // namespace

VelmarindAudioProcessor::VelmarindAudioProcessor()
    : AudioProcessor (makeBusesProperties())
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

void VelmarindAudioProcessor::prepareToPlay (double sampleRate, int)
{
    const auto numChannels = getTotalNumOutputChannels();
    takePublishedThreshold();
    noiseGate.prepare ({ sampleRate, 0, static_cast<juce::uint32> (numChannels) });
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

    if (numChannels > 0 && buffer.getNumSamples() > 0)
        gateChannels (buffer, numChannels);
}

void VelmarindAudioProcessor::gateChannels (juce::AudioBuffer<float>& buffer, int numChannels) noexcept
{
    auto block = juce::dsp::AudioBlock<float> (buffer).getSubsetChannelBlock (0, static_cast<size_t> (numChannels));
    noiseGate.process (juce::dsp::ProcessContextReplacing<float> (block));

    // A NaN or infinite sample leaves the gate's filters NaN or infinite for good;
    // start them afresh so the audio that follows is gated normally again.
    for (int channel = 0; channel < numChannels; ++channel)
    {
        if (containsNonFinite (buffer.getReadPointer (channel), buffer.getNumSamples()))
        {
            noiseGate.reset();
            return;
        }
    }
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

void VelmarindAudioProcessor::applyThresholdToGate() noexcept
{
    if (const auto forGate = gateThresholdFor (thresholdDb.load()))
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
    juce::MemoryOutputStream stream (destData, true);
    stream.writeFloat (thresholdDb.load());
    stream.writeFloat (gateEnabled.load() ? 1.0f : 0.0f);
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

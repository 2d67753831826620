#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_events/juce_events.h>

#include <atomic>

class VelmarindAudioProcessor : public juce::AudioProcessor
{
public:
    VelmarindAudioProcessor();
    ~VelmarindAudioProcessor() override = default;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // Appends the saved-state bytes for these settings, as getStateInformation does.
    static void writeState (juce::MemoryBlock& destData, float savedThresholdDb, bool savedOn);

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Control state, shared with the editor. The audio thread reads only gateEnabled.
    float readThreshold() const noexcept { return thresholdDb.load(); }
    void writeThreshold (float newThresholdDb) noexcept { thresholdDb.store (newThresholdDb); }
    bool readOnOff() const noexcept { return gateEnabled.load(); }
    void writeOnOff (bool shouldBeOn) noexcept { gateEnabled.store (shouldBeOn); }
    bool toggleOnOff() noexcept;

    // Hands the stored threshold to the gate. Callable from any thread: the value is
    // published and the audio thread gives it to the gate at the start of its next block.
    void applyThresholdToGate() noexcept;

    // Hands the gate a threshold other than the stored one (a host's modulation on top
    // of it), as applyThresholdToGate() hands it the stored one.
    void applyThresholdToGate (float thresholdDbForGate) noexcept;

    // What the gate is given for a stored threshold: NaN gives nothing (the gate keeps
    // its threshold), anything else is held inside the knob's -100..0 dB range.
    static std::optional<float> gateThresholdFor (float storedThresholdDb) noexcept;

    static constexpr float defaultThresholdDb = -42.05f;
    static constexpr float minimumThresholdDb = -100.0f;
    static constexpr float maximumThresholdDb = 0.0f;

    juce::CriticalSection stateLock;
    std::atomic<bool> gateEnabled { true };
    std::atomic<float> thresholdDb { 0.0f };
    std::atomic<float> gateRatio { 0.0f };
    std::atomic<float> gateAttackMs { 0.0f };
    std::atomic<float> gateReleaseMs { 0.0f };
    juce::dsp::NoiseGate<float> noiseGate;

    // Tells an open editor, on the message thread, that a saved state was restored.
    juce::ChangeBroadcaster stateRestored;

private:
    static BusesProperties makeBusesProperties();
    void takePublishedThreshold() noexcept;
    static bool gateCanMeasure (const juce::AudioBuffer<float>& buffer, int numChannels) noexcept;
    void gateChannels (juce::AudioBuffer<float>& buffer, int numChannels) noexcept;

    // The threshold the message thread last published for the gate, and the one the
    // gate holds now; the latter belongs to whichever thread runs the gate.
    std::atomic<float> publishedGateThresholdDb { defaultThresholdDb };
    float gateThresholdDb = defaultThresholdDb;
    int preparedChannels = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmarindAudioProcessor)
};

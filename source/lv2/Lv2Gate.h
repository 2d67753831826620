#pragma once

#include "Lv2Editions.h"
#include "PluginProcessor.h"

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <array>
#include <atomic>
#include <optional>

// One LV2 instance of the gate: the processor every edition runs, driven through the
// edition's ports. The ports are the truth: a value the host writes to the threshold
// or the switch reaches the gate in the next run(), and a state saved before that run
// already holds it. A restored session of this edition leaves the settings to the
// ports the host restores with it, whenever and in whatever order it writes them (a
// host may have its controls' values only in its own memory until its next cycle, so
// the saved bytes can be older than the ports). A session of the first edition, saved
// before the ports existed, holds only the bytes: they set the gate, and the ports take
// over again when the host next changes them. Until then the state is saved as that
// edition's (without the mark that the ports hold the settings), so that a session saved
// again, any number of times, still sounds as its bytes say.
class Lv2Gate
{
public:
    Lv2Gate (const lv2editions::Edition&, double sampleRate, const LV2_Feature* const* features);

    void connectPort (std::uint32_t port, void* data) noexcept;
    void activate();
    void run (std::uint32_t numFrames) noexcept;

    LV2_State_Status save (LV2_State_Store_Function, LV2_State_Handle, const LV2_Feature* const*);
    LV2_State_Status restore (LV2_State_Retrieve_Function, LV2_State_Handle, const LV2_Feature* const*);

    // Without a block-length bound from the host, run() takes blocks of any length in
    // pieces of this many frames where it needs room of its own.
    static constexpr int scratchFrames = 4096;

private:
    // A control port's value as the gate last took it. save() reads it beside run().
    class TakenValue
    {
    public:
        void set (std::optional<float>) noexcept;
        // True when the gate has not taken this value from the port (or nothing yet).
        bool isNew (float portValue) const noexcept;

    private:
        static constexpr std::uint64_t none = std::uint64_t { 1 } << 32;
        std::atomic<std::uint64_t> bits { none };
    };

    struct Settings
    {
        float thresholdDb;
        bool on;
        // Whether the ports hold both settings: false while restored bytes of the first
        // edition stand in for a port the user and the host have not moved since.
        bool portsHold;
    };

    // What the gate runs with from the next run() on.
    Settings settingsToSave() const noexcept;
    void takeControlPorts() noexcept;
    void takePortsAfterFirstEditionRestore (std::optional<float> threshold, std::optional<float> on) noexcept;
    void runPiece (std::uint32_t offset, std::uint32_t numFrames, bool bypassed) noexcept;
    bool hasEveryAudioPort() const noexcept;
    bool mapStateUrids (const LV2_Feature* const* features);
    bool portsHoldSettings (LV2_State_Retrieve_Function, LV2_State_Handle) const;
    void leaveSettingsToThePorts() noexcept;

    const lv2editions::Edition& edition;
    const double sampleRate;
    int maximumBlockLength = scratchFrames;
    VelmarindAudioProcessor processor;

    std::array<const float*, 2> inputs {};
    std::array<float*, 2> outputs {};
    // save() may read these beside run() on another thread.
    std::atomic<const float*> thresholdPort { nullptr };
    std::atomic<const float*> onPort { nullptr };
    const float* enabledPort = nullptr;

    // The port values the gate last took (none yet: the first run takes them).
    TakenValue takenThreshold;
    TakenValue takenOn;
    std::atomic<bool> stateWasRestored { false };
    // Restored first-edition bytes stand in for these ports (see above).
    std::atomic<bool> bytesStandForThreshold { false };
    std::atomic<bool> bytesStandForOn { false };
    // Whether run() has been called, and whether the last restore came before it did:
    // a host gives a new instance's ports their defaults before it restores a session,
    // so a value other than the default in the first run is one the session holds.
    std::atomic<bool> hasRun { false };
    std::atomic<bool> restoredIntoNewInstance { false };

    juce::AudioBuffer<float> scratch; // where audio for an unconnected output goes
    juce::MidiBuffer noMidi;

    LV2_URID stateKey = 0; // 0 until a URID map is had
    LV2_URID stringType = 0;
    LV2_URID portsHoldSettingsKey = 0;
    LV2_URID boolType = 0;
};

#include "Lv2Gate.h"
#include "ChannelBuffers.h"
#include "Lv2Features.h"
#include "Lv2StateText.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>

#include <algorithm>
#include <cstring>

namespace
{
// The largest block the host promises (options feature), if it says.
std::optional<int> maximumBlockLengthOf (const LV2_Feature* const* features, const LV2_URID_Map* map)
{
    const auto* options = static_cast<const LV2_Options_Option*> (lv2features::find (features, LV2_OPTIONS__options));
    if (options == nullptr || map == nullptr)
        return std::nullopt;

    const auto key = map->map (map->handle, LV2_BUF_SIZE__maxBlockLength);
    const auto intType = map->map (map->handle, LV2_ATOM__Int);
    for (auto* option = options; option->key != 0 || option->value != nullptr; ++option)
        if (option->key == key && option->type == intType && option->size == sizeof (std::int32_t) && option->value != nullptr)
        {
            std::int32_t value = 0;
            std::memcpy (&value, option->value, sizeof (value));
            if (value > 0)
                return value;
        }
    return std::nullopt;
}

// A control port's value, read while the host may be writing it on another thread.
std::optional<float> valueOf (const float* port) noexcept
{
    if (port == nullptr)
        return std::nullopt;
    float value;
    __atomic_load (port, &value, __ATOMIC_RELAXED);
    return value;
}
} // namespace

Lv2Gate::Lv2Gate (const lv2editions::Edition& e, double rate, const LV2_Feature* const* features) : edition (e), sampleRate (rate)
{
    const auto* map = static_cast<const LV2_URID_Map*> (lv2features::find (features, LV2_URID__map));
    mapStateUrids (features);
    maximumBlockLength = maximumBlockLengthOf (features, map).value_or (scratchFrames);

    const auto layout = edition.channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    processor.setBusesLayout ({ { layout }, { layout } });
    scratch.setSize (edition.channels, scratchFrames);

    // Ready to run even for a host that never activates it.
    activate();
}

bool Lv2Gate::mapStateUrids (const LV2_Feature* const* features)
{
    if (stateKey != 0)
        return true;
    const auto* map = static_cast<const LV2_URID_Map*> (lv2features::find (features, LV2_URID__map));
    if (map == nullptr)
        return false;
    stateKey = map->map (map->handle, lv2editions::stateKey);
    stringType = map->map (map->handle, LV2_ATOM__String);
    portsHoldSettingsKey = map->map (map->handle, lv2editions::portsHoldSettingsKey);
    boolType = map->map (map->handle, LV2_ATOM__Bool);
    return stateKey != 0 && stringType != 0 && portsHoldSettingsKey != 0 && boolType != 0;
}

void Lv2Gate::connectPort (std::uint32_t port, void* data) noexcept
{
    const auto channels = static_cast<std::uint32_t> (edition.channels);
    if (port < channels)
        inputs[port] = static_cast<const float*> (data);
    else if (port < 2 * channels)
        outputs[port - channels] = static_cast<float*> (data);
    else if (port == edition.thresholdPort)
        thresholdPort.store (static_cast<const float*> (data));
    else if (port == edition.onPort)
        onPort.store (static_cast<const float*> (data));
    else if (port == edition.enabledPort)
        enabledPort = static_cast<const float*> (data);
}

void Lv2Gate::activate()
{
    processor.setRateAndBufferSizeDetails (sampleRate, maximumBlockLength);
    processor.prepareToPlay (sampleRate, maximumBlockLength);
}

void Lv2Gate::TakenValue::set (std::optional<float> value) noexcept
{
    std::uint32_t valueBits = 0;
    if (value)
        std::memcpy (&valueBits, &*value, sizeof (valueBits));
    bits.store (value ? valueBits : none);
}

bool Lv2Gate::TakenValue::isNew (float portValue) const noexcept
{
    std::uint32_t portBits = 0;
    std::memcpy (&portBits, &portValue, sizeof (portBits));
    return bits.load() != portBits; // bit for bit, so a NaN equals itself
}

Lv2Gate::Settings Lv2Gate::settingsToSave() const noexcept
{
    Settings settings { processor.readThreshold(), processor.readOnOff(), true };
    auto thresholdFromBytes = bytesStandForThreshold.load();
    auto onFromBytes = bytesStandForOn.load();
    // Right after a restore the next run() decides what the ports hold; until then the
    // restored state is what there is to save.
    if (! stateWasRestored.load())
    {
        if (const auto threshold = valueOf (thresholdPort.load()); threshold && takenThreshold.isNew (*threshold))
        {
            settings.thresholdDb = *threshold;
            thresholdFromBytes = false;
        }
        if (const auto on = valueOf (onPort.load()); on && takenOn.isNew (*on))
        {
            settings.on = lv2editions::isOn (*on);
            onFromBytes = false;
        }
    }
    settings.portsHold = ! thresholdFromBytes && ! onFromBytes;
    return settings;
}

void Lv2Gate::takeControlPorts() noexcept
{
    const auto* thresholdValue = thresholdPort.load (std::memory_order_relaxed);
    const auto* onValue = onPort.load (std::memory_order_relaxed);
    const auto threshold = thresholdValue != nullptr ? std::optional<float> (*thresholdValue) : std::nullopt;
    const auto on = onValue != nullptr ? std::optional<float> (*onValue) : std::nullopt;

    if (stateWasRestored.exchange (false))
        return takePortsAfterFirstEditionRestore (threshold, on);

    if (threshold && takenThreshold.isNew (*threshold))
    {
        processor.writeThreshold (*threshold);
        processor.applyThresholdToGate();
        takenThreshold.set (threshold);
        bytesStandForThreshold = false;
    }

    if (on && takenOn.isNew (*on))
    {
        processor.writeOnOff (lv2editions::isOn (*on));
        takenOn.set (on);
        bytesStandForOn = false;
    }
}

// Right after a first-edition state was restored the ports hold what the host had before
// or what it restored with the session. In a new instance, a port that holds anything
// but its default holds what the session saved for it, which the user set: it wins.
// Otherwise the restored bytes stand until the port changes.
void Lv2Gate::takePortsAfterFirstEditionRestore (std::optional<float> threshold, std::optional<float> on) noexcept
{
    takenThreshold.set (threshold);
    takenOn.set (on);
    if (! restoredIntoNewInstance.load())
        return;
    if (threshold && ! lv2editions::sameValue (*threshold, VelmarindAudioProcessor::defaultThresholdDb))
    {
        processor.writeThreshold (*threshold);
        processor.applyThresholdToGate();
        bytesStandForThreshold = false;
    }
    if (on && ! lv2editions::isOn (*on))
    {
        processor.writeOnOff (false);
        bytesStandForOn = false;
    }
}

bool Lv2Gate::hasEveryAudioPort() const noexcept
{
    for (int c = 0; c < edition.channels; ++c)
        if (inputs[static_cast<size_t> (c)] == nullptr || outputs[static_cast<size_t> (c)] == nullptr)
            return false;
    return true;
}

void Lv2Gate::run (std::uint32_t numFrames) noexcept
{
    takeControlPorts();
    if (! hasRun.load (std::memory_order_relaxed))
        hasRun.store (true);

    // The host's bypass: audio passes untouched and the gate rests, as the VST3's Bypass.
    const auto bypassed = enabledPort != nullptr && ! lv2editions::isOn (*enabledPort);

    // With every audio port connected a block runs whole, as the VST3 runs it; otherwise
    // in pieces that fit the room kept for the missing ports.
    const auto pieceLength = hasEveryAudioPort() ? numFrames : static_cast<std::uint32_t> (scratchFrames);
    for (std::uint32_t done = 0; done < numFrames;)
    {
        const auto length = std::min (pieceLength, numFrames - done);
        runPiece (done, length, bypassed);
        done += length;
    }
}

void Lv2Gate::runPiece (std::uint32_t offset, std::uint32_t numFrames, bool bypassed) noexcept
{
    std::array<const float*, 2> sources {};
    std::array<float*, 2> channels {};
    for (size_t c = 0; c < static_cast<size_t> (edition.channels); ++c)
    {
        sources[c] = inputs[c] != nullptr ? inputs[c] + offset : nullptr;
        channels[c] = outputs[c] != nullptr ? outputs[c] + offset : scratch.getWritePointer (static_cast<int> (c));
    }
    channelbuffers::placeInputs (sources, channels, edition.channels, numFrames);

    if (bypassed)
        return;

    // Refers to the host's buffers: no copy, no allocation.
    juce::AudioBuffer<float> buffer (channels.data(), edition.channels, static_cast<int> (numFrames));
    processor.processBlock (buffer, noMidi);
}

LV2_State_Status Lv2Gate::save (LV2_State_Store_Function store, LV2_State_Handle handle, const LV2_Feature* const* features)
{
    if (! mapStateUrids (features))
        return LV2_STATE_ERR_NO_FEATURE;

    const auto settings = settingsToSave();
    juce::MemoryBlock bytes;
    VelmarindAudioProcessor::writeState (bytes, settings.thresholdDb, settings.on);
    const auto text = bytes.toBase64Encoding();
    const auto status = store (handle, stateKey, text.toRawUTF8(), text.getNumBytesAsUTF8() + 1, stringType,
                               LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
    if (status != LV2_STATE_SUCCESS || ! settings.portsHold)
        return status;
    const std::int32_t portsHold = 1;
    return store (handle, portsHoldSettingsKey, &portsHold, sizeof (portsHold), boolType,
                  LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

bool Lv2Gate::portsHoldSettings (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle) const
{
    size_t size = 0;
    std::uint32_t type = 0, flags = 0;
    const auto* data = retrieve (handle, portsHoldSettingsKey, &size, &type, &flags);
    if (data == nullptr || type != boolType || size != sizeof (std::int32_t))
        return false;
    std::int32_t value = 0;
    std::memcpy (&value, data, sizeof (value));
    return value != 0;
}

// The next run() takes both ports whatever they hold, and a save before it saves them.
// The restored bytes stay in the gate only for a port the host has not connected.
void Lv2Gate::leaveSettingsToThePorts() noexcept
{
    takenThreshold.set (std::nullopt);
    takenOn.set (std::nullopt);
    stateWasRestored = false;
    bytesStandForThreshold = false;
    bytesStandForOn = false;
}

// The saved text comes from a session file that may be damaged: what is not a state
// this bundle wrote is refused, and the gate keeps the settings it has.
LV2_State_Status Lv2Gate::restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                                   const LV2_Feature* const* features)
{
    if (! mapStateUrids (features))
        return LV2_STATE_ERR_NO_FEATURE;

    size_t size = 0;
    std::uint32_t type = 0, flags = 0;
    const auto* data = static_cast<const char*> (retrieve (handle, stateKey, &size, &type, &flags));
    if (data == nullptr)
        return LV2_STATE_ERR_NO_PROPERTY;
    if (type != stringType)
        return LV2_STATE_ERR_BAD_TYPE;

    const auto blob = lv2statetext::decode (data, size);
    if (! blob)
        return LV2_STATE_ERR_UNKNOWN;
    processor.setStateInformation (blob->bytes.data(), static_cast<int> (blob->size));
    if (portsHoldSettings (retrieve, handle))
    {
        leaveSettingsToThePorts();
        return LV2_STATE_SUCCESS;
    }
    restoredIntoNewInstance = ! hasRun.load();
    bytesStandForThreshold = true;
    bytesStandForOn = true;
    stateWasRestored = true;
    return LV2_STATE_SUCCESS;
}

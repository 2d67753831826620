// libFuzzer target: the LV2 editions through their C entry points, called as hosts may
// call them and as the standard allows: instantiated at any rate with any subset of
// features, ports connected, left null or sharing buffers, runs of 0 to 10,000 frames
// of any samples (NaN, infinities, huge values), saves, restores of any bytes, any size
// and any type, activate and deactivate in any order.
//
// Every call goes to two instances: one wired as the input says, one with a buffer of
// its own for every connected audio port. They must give the same samples and save the
// same state; with the host's bypass (enabled 0) the output is the input. Any broken
// promise aborts, and the sanitizers report any bad access.

#include "FuzzedAudio.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

extern "C" const LV2_Descriptor* lv2_descriptor (std::uint32_t index);

namespace
{
using fuzzedaudio::anySample;
using fuzzedaudio::fill;

constexpr std::uint32_t maxFrames = 10000;
constexpr std::size_t poolSize = 4; // buffers the shared wiring draws from

bool sameBits (const float* a, const float* b, std::uint32_t n) { return std::memcmp (a, b, n * sizeof (float)) == 0; }

class UridMap
{
public:
    UridMap()
    {
        map.handle = this;
        map.map = [] (LV2_URID_Map_Handle handle, const char* uri)
        {
            auto& known = static_cast<UridMap*> (handle)->uris;
            for (std::size_t i = 0; i < known.size(); ++i)
                if (known[i] == uri)
                    return static_cast<LV2_URID> (i + 1);
            known.emplace_back (uri);
            return static_cast<LV2_URID> (known.size());
        };
    }
    LV2_URID_Map map {};

private:
    std::vector<std::string> uris;
};

// The features a host offers, as the input picks them.
struct Features
{
    Features (FuzzedDataProvider& input, UridMap& urids)
    {
        const auto intType = urids.map.map (urids.map.handle, LV2_ATOM__Int);
        maxBlockLength = input.ConsumeBool() ? input.ConsumeIntegral<std::int32_t>() : 4096;
        options = { { { LV2_OPTIONS_INSTANCE, 0, urids.map.map (urids.map.handle, LV2_BUF_SIZE__maxBlockLength),
                        sizeof (std::int32_t), intType, &maxBlockLength },
                      { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } } };
        const auto offered = input.ConsumeIntegral<std::uint8_t>();
        const std::array<LV2_Feature, 3> all { { { LV2_URID__map, &urids.map },
                                                 { LV2_OPTIONS__options, options.data() },
                                                 { LV2_BUF_SIZE__boundedBlockLength, nullptr } } };
        for (std::size_t i = 0; i < all.size(); ++i)
            if ((offered & (1u << i)) != 0)
                chosen.push_back (all[i]);
        for (auto& feature : chosen)
            list.push_back (&feature);
        list.push_back (nullptr);
    }

    std::int32_t maxBlockLength;
    std::array<LV2_Options_Option, 2> options;
    std::vector<LV2_Feature> chosen;
    std::vector<const LV2_Feature*> list;
};

float anyControlValue (FuzzedDataProvider& input)
{
    static constexpr std::array<float, 8> usual { 0.0f, 1.0f, -42.05f, -100.0f, -60.0f, -12.5f, 0.5f, -1.0f };
    return input.ConsumeBool() ? input.PickValueInArray (usual) : anySample (input);
}

struct Edition
{
    std::uint32_t index;
    std::uint32_t channels;
    std::uint32_t numAudioPorts() const { return 2 * channels; }
    std::uint32_t controlPort (std::uint32_t k) const { return 2 * channels + k; } // threshold, on, enabled
};

// Two instances fed the same calls: "wired" connects its audio ports as the input says
// (null, or any of the pool's buffers, shared as the input likes), "separate" gives
// every connected port a buffer of its own holding the same samples.
// The keys the plug-in saves its state under, and the type of the mark beside it.
struct StateKeys
{
    std::uint32_t text, portsHold, boolType;
};

class Pair
{
public:
    Pair (const Edition& e, double sampleRate, const Features& features) : edition (e)
    {
        descriptor = lv2_descriptor (edition.index);
        require (descriptor != nullptr);
        wired.handle = descriptor->instantiate (descriptor, sampleRate, "/nowhere/", features.list.data());
        separate.handle = descriptor->instantiate (descriptor, sampleRate, "/nowhere/", features.list.data());
        require ((wired.handle == nullptr) == (separate.handle == nullptr));
        if (! isValid())
            return;
        stateInterface = static_cast<const LV2_State_Interface*> (descriptor->extension_data (LV2_STATE__interface));
        require (stateInterface != nullptr);

        for (auto& buffer : pool)
            buffer.assign (maxFrames, 0.0f);
        for (auto& buffer : separate.audio)
            buffer.assign (maxFrames, 0.0f);
        // As a host usually starts: every port connected, each audio port to a buffer of its own.
        for (std::uint32_t port = 0; port < edition.numAudioPorts(); ++port)
            connectAudio (port, static_cast<int> (port));
        for (std::uint32_t k = 0; k < 3; ++k)
            connectControl (k, true);
    }

    ~Pair()
    {
        for (auto* instance : { &wired, &separate })
            if (instance->handle != nullptr)
                descriptor->cleanup (instance->handle);
    }

    Pair (const Pair&) = delete;
    Pair& operator= (const Pair&) = delete;

    bool isValid() const { return wired.handle != nullptr; }

    void connectAudio (std::uint32_t port, int poolIndex)
    {
        wiring[port] = poolIndex;
        descriptor->connect_port (wired.handle, port,
                                  poolIndex < 0 ? nullptr : pool[static_cast<std::size_t> (poolIndex)].data());
        descriptor->connect_port (separate.handle, port, poolIndex < 0 ? nullptr : separate.audio[port].data());
    }

    void connectControl (std::uint32_t k, bool connected)
    {
        controlConnected[k] = connected;
        for (auto* instance : { &wired, &separate })
            descriptor->connect_port (instance->handle, edition.controlPort (k), connected ? &instance->controls[k] : nullptr);
    }

    void setControl (std::uint32_t k, float value) { wired.controls[k] = separate.controls[k] = value; }

    void run (FuzzedDataProvider& input, std::uint32_t n)
    {
        for (auto& buffer : pool)
            fill (input, buffer, n);
        for (std::uint32_t c = 0; c < edition.channels; ++c)
            if (wiring[c] >= 0)
                std::memcpy (separate.audio[c].data(), pool[static_cast<std::size_t> (wiring[c])].data(), n * sizeof (float));
        const auto inputs = separate.audio;

        descriptor->run (wired.handle, n);
        descriptor->run (separate.handle, n);

        for (std::uint32_t c = 0; c < edition.channels; ++c)
        {
            const auto port = edition.channels + c;
            if (wiring[port] < 0)
                continue;
            const auto* out = separate.audio[port].data();
            if (! hasOutputOfItsOwn (port))
                outputsShared = true;
            if (! outputsShared)
                require (sameBits (pool[static_cast<std::size_t> (wiring[port])].data(), out, n));
            if (isBypassed())
            {
                if (wiring[c] >= 0)
                    require (sameBits (out, inputs[c].data(), n));
                else
                    for (std::uint32_t i = 0; i < n; ++i)
                        require (out[i] == 0.0f);
            }
        }
    }

    void activate (bool on)
    {
        for (auto* instance : { &wired, &separate })
            (on ? descriptor->activate : descriptor->deactivate) (instance->handle);
    }

    // Both save; they must save the same, which becomes the text a later restore may use.
    void save (const Features& features, const StateKeys& keys)
    {
        std::array<std::string, 2> saved;
        std::array<LV2_State_Status, 2> status {};
        for (std::size_t i = 0; i < 2; ++i)
        {
            Stored stored { &saved[i], keys.text };
            status[i] = stateInterface->save (i == 0 ? wired.handle : separate.handle, Stored::store, &stored,
                                              LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.list.data());
        }
        require (status[0] == status[1] && saved[0] == saved[1]);
        if (status[0] == LV2_STATE_SUCCESS)
            lastSaved = saved[0];
    }

    // Both restore the same value: exactly size bytes in a block of their own, so any
    // read past them is caught; beside it, the mark that the ports hold the settings
    // (as a Bool, true or false) or none.
    void restore (const std::string& value, std::uint32_t type, std::optional<bool> portsHold, const Features& features,
                  const StateKeys& keys)
    {
        std::array<LV2_State_Status, 2> status {};
        for (std::size_t i = 0; i < 2; ++i)
        {
            Retrieved retrieved { std::make_unique<char[]> (value.size()), value.size(), type, keys, portsHold };
            std::memcpy (retrieved.data.get(), value.data(), value.size());
            status[i] = stateInterface->restore (i == 0 ? wired.handle : separate.handle, Retrieved::retrieve, &retrieved, 0,
                                                 features.list.data());
        }
        require (status[0] == status[1]);
    }

    std::string lastSaved;

private:
    struct Instance
    {
        LV2_Handle handle = nullptr;
        std::array<float, 3> controls { -42.05f, 1.0f, 1.0f };
        std::array<std::vector<float>, 4> audio; // "separate" only
    };

    struct Stored
    {
        std::string* text;
        std::uint32_t textKey;
        static LV2_State_Status store (LV2_State_Handle handle, std::uint32_t key, const void* value, std::size_t size,
                                       std::uint32_t, std::uint32_t)
        {
            auto* me = static_cast<Stored*> (handle);
            if (key == me->textKey)
                me->text->assign (static_cast<const char*> (value), size);
            return LV2_STATE_SUCCESS;
        }
    };

    struct Retrieved
    {
        std::unique_ptr<char[]> data;
        std::size_t size;
        std::uint32_t type;
        StateKeys keys;
        std::optional<bool> portsHold;
        std::int32_t portsHoldValue = 0;
        static const void* retrieve (LV2_State_Handle handle, std::uint32_t key, std::size_t* size, std::uint32_t* type,
                                     std::uint32_t* flags)
        {
            auto* me = static_cast<Retrieved*> (handle);
            *flags = LV2_STATE_IS_POD;
            if (key == me->keys.portsHold)
            {
                if (! me->portsHold)
                    return nullptr;
                me->portsHoldValue = *me->portsHold ? 1 : 0;
                *size = sizeof (me->portsHoldValue);
                *type = me->keys.boolType;
                return &me->portsHoldValue;
            }
            *size = me->size;
            *type = me->type;
            return me->data.get();
        }
    };

    // Two outputs on one buffer (which no host should do) leave it holding either's
    // samples, and the gates of both channels what they made of it: from that run on
    // the wired instance's audio has nothing to be compared with, only its safety.
    bool hasOutputOfItsOwn (std::uint32_t port) const
    {
        for (std::uint32_t other = edition.channels; other < edition.numAudioPorts(); ++other)
            if (other != port && wiring[other] == wiring[port])
                return false;
        return true;
    }

    // Enabled at or below zero is the host's bypass; anything else, NaN included, is not.
    bool isBypassed() const { return controlConnected[2] && separate.controls[2] <= 0.0f; }

    const Edition edition;
    const LV2_Descriptor* descriptor = nullptr;
    const LV2_State_Interface* stateInterface = nullptr;
    Instance wired, separate;
    std::array<std::vector<float>, poolSize> pool;
    std::array<int, 4> wiring { -1, -1, -1, -1 };
    bool outputsShared = false;
    std::array<bool, 3> controlConnected {};
};

double anySampleRate (FuzzedDataProvider& input)
{
    static constexpr std::array<double, 11> rates { 44100.0,
                                                    48000.0,
                                                    96000.0,
                                                    8000.0,
                                                    192000.0,
                                                    1.0,
                                                    0.0,
                                                    -48000.0,
                                                    std::numeric_limits<double>::quiet_NaN(),
                                                    std::numeric_limits<double>::infinity(),
                                                    1e-300 };
    return input.ConsumeBool() ? input.PickValueInArray (rates) : input.ConsumeFloatingPoint<double>();
}

// The text a host hands back: what was saved, or any bytes, with or without a NUL.
std::string anyStateText (FuzzedDataProvider& input, const std::string& lastSaved)
{
    auto text = input.ConsumeBool() && ! lastSaved.empty() ? lastSaved : input.ConsumeRandomLengthString (64);
    if (input.ConsumeBool() && ! text.empty() && text.back() == '\0')
        text.pop_back();
    else if (input.ConsumeBool())
        text.push_back ('\0');
    return text;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input (data, size);
    UridMap urids;
    const Edition edition = input.ConsumeBool() ? Edition { 0, 2 } : Edition { 1, 1 };
    const auto sampleRate = anySampleRate (input);
    const Features features (input, urids);
    const StateKeys keys { urids.map.map (urids.map.handle, VELMARIND_LV2_URI ":StateString"),
                           urids.map.map (urids.map.handle, VELMARIND_LV2_URI ":PortsHoldSettings"),
                           urids.map.map (urids.map.handle, LV2_ATOM__Bool) };
    Pair pair (edition, sampleRate, features);
    if (! pair.isValid())
        return 0;

    for (int call = 0; call < 24 && input.remaining_bytes() > 0; ++call)
    {
        switch (input.ConsumeIntegralInRange<int> (0, 7))
        {
            case 0:
                pair.connectAudio (input.ConsumeIntegralInRange<std::uint32_t> (0, edition.numAudioPorts() - 1),
                                   input.ConsumeIntegralInRange<int> (-1, static_cast<int> (poolSize) - 1));
                break;
            case 1: pair.connectControl (input.ConsumeIntegralInRange<std::uint32_t> (0, 2), input.ConsumeBool()); break;
            case 2: pair.setControl (input.ConsumeIntegralInRange<std::uint32_t> (0, 2), anyControlValue (input)); break;
            case 3:
            case 4:
                pair.run (input, input.ConsumeBool() ? input.ConsumeIntegralInRange<std::uint32_t> (0, maxFrames)
                                                     : input.ConsumeIntegralInRange<std::uint32_t> (0, 64));
                break;
            case 5: pair.activate (input.ConsumeBool()); break;
            case 6: pair.save (features, keys); break;
            default:
            {
                const auto text = anyStateText (input, pair.lastSaved);
                const auto type = input.ConsumeBool() ? urids.map.map (urids.map.handle, LV2_ATOM__String)
                                                      : input.ConsumeIntegral<std::uint32_t>();
                const auto mark = input.ConsumeIntegralInRange<int> (0, 2);
                pair.restore (text, type, mark == 0 ? std::nullopt : std::optional<bool> (mark == 1), features, keys);
            }
        }
    }
    return 0;
}

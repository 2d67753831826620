// libFuzzer target: the CLAP editions through their entry point, called as hosts may
// call them: made and activated at any rate and block bound, parameter values and
// modulation of any number at any frame (in process() and in flush()), blocks of 0 to
// 10,000 frames of any samples (NaN, infinities, huge values) in buffers shared as the
// input likes, inputs and outputs missing, states of any bytes from streams that may
// fail, activate, deactivate and reset in any order.
//
// Every call goes to two instances: one whose buffers are wired as the input says, one
// with a buffer of its own for every channel. They must give the same samples, show the
// same parameters and save the same state; with the host's bypass on, the output is
// the input. Any broken promise aborts, and the sanitizers report any bad access.

#include "FuzzedAudio.h"
#include <clap/entry.h>
#include <clap/events.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/plugin-factory.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{
using fuzzedaudio::anySample;
using fuzzedaudio::fill;

// Every channel buffer is sized to this once, so no block ever needs a reallocation.
constexpr std::uint32_t maxFrames = 10000;
// Number of buffers the wired instance's channels can point into; wiring values run from -1 to
// poolSize - 1.
constexpr std::size_t poolSize = 4;

// Compares bit patterns, so two NaNs with the same bits match while 0.0 and -0.0 do not: results
// must be identical, not merely close.
bool sameBits (const float* a, const float* b, std::uint32_t n) { return std::memcmp (a, b, n * sizeof (float)) == 0; }

// Half the time a typical value, NaN included; otherwise any double the input spells, infinities
// included.
double anyParamNumber (FuzzedDataProvider& input)
{
    static constexpr std::array<double, 10> usual { 0.0,   1.0,   0.5,  -42.05,  -100.0,
                                                    -60.0, -12.5, 30.0, -1000.0, std::numeric_limits<double>::quiet_NaN() };
    return input.ConsumeBool() ? input.PickValueInArray (usual) : input.ConsumeFloatingPoint<double>();
}

// Parameter events for one call, sorted by frame as hosts must send them.
class Events
{
public:
    // Times only grow: each event lands 0 to frames/3 + 1 frames after the last, capped at frames.
    // With frames = 9 the steps are at most 4, so times could be 4, 8, 9, 9. With frames = 0, as
    // in flush(), every event is at frame 0.
    Events (FuzzedDataProvider& input, std::uint32_t frames)
    {
        std::uint32_t at = 0;
        for (auto count = input.ConsumeIntegralInRange<int> (0, 6); --count >= 0;)
        {
            at = std::min (frames, at + input.ConsumeIntegralInRange<std::uint32_t> (0, frames / 3 + 1));
            Event event {};
            // About one event in four is modulation rather than a value change.
            const auto modulation = input.ConsumeIntegralInRange<int> (0, 3) == 0;
            event.value.header = { sizeof (clap_event_param_value_t), at, CLAP_CORE_EVENT_SPACE_ID,
                                   static_cast<std::uint16_t> (modulation ? CLAP_EVENT_PARAM_MOD : CLAP_EVENT_PARAM_VALUE), 0 };
            // Ids 0 to 2 are the parameters the instances expose; compareParams() reads those
            // three.
            event.value.param_id = input.ConsumeIntegralInRange<clap_id> (0, 3); // 3: no such parameter
            event.value.note_id = -1;
            event.value.port_index = event.value.channel = event.value.key = -1;
            event.value.value = anyParamNumber (input);
            // About one in sixteen events carries a foreign space id and must be ignored by both
            // instances alike.
            if (input.ConsumeIntegralInRange<int> (0, 15) == 0)
                event.value.header.space_id = 7; // someone else's events
            events.push_back (event);
        }
        // The callbacks are captureless lambdas, so they reach the event vector only through ctx,
        // which must point at this object.
        list.ctx = this;
        list.size = [] (const clap_input_events_t* l) { return static_cast<std::uint32_t> (self (l).events.size()); };
        // An index past the end yields null instead of reading outside the vector.
        list.get = [] (const clap_input_events_t* l, std::uint32_t index) -> const clap_event_header_t*
        { return index < self (l).events.size() ? &self (l).events[index].header : nullptr; };
    }

    // A copy would keep list.ctx pointing at the original, so copying is forbidden.
    Events (const Events&) = delete;
    Events& operator= (const Events&) = delete;

    const clap_input_events_t* get() const { return &list; }

    // True when any event, value or modulation and in any space, names the id; process() uses it
    // to skip the bypass check when bypass may change within the block.
    bool touch (clap_id id) const
    {
        for (const auto& event : events)
            if (event.value.param_id == id)
                return true;
        return false;
    }

private:
    // header is the first member of clap_event_param_value_t, so the address of header is also the
    // address of the whole event that get() hands out.
    union Event
    {
        clap_event_header_t header;
        clap_event_param_value_t value;
    };
    static const Events& self (const clap_input_events_t* l) { return *static_cast<const Events*> (l->ctx); }

    std::vector<Event> events;
    clap_input_events_t list {};
};

struct Instance
{
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
    // Indexed by port, the same index wiring uses.
    std::array<std::vector<float>, 4> audio; // "separate" only: inputs, then outputs
};

// Two instances fed the same calls: "wired" takes its channel buffers from the pool as
// the input says (null, shared, in place, crossed), "separate" has one of its own for
// every channel the wired one has.
class Pair
{
public:
    // Both instances get the same host, whose callbacks do nothing and offer no extensions;
    // creation, init or either missing extension aborts. Wiring starts as the identity, port p on
    // pool buffer p, so no two ports share a buffer at first.
    Pair (const clap_plugin_factory_t& factory, const char* id, std::uint32_t channelCount) : channels (channelCount)
    {
        host.clap_version = CLAP_VERSION;
        host.name = host.vendor = host.url = host.version = "fuzz";
        host.get_extension = [] (const clap_host_t*, const char*) -> const void* { return nullptr; };
        host.request_restart = host.request_process = host.request_callback = [] (const clap_host_t*) {};
        for (auto* instance : { &wired, &separate })
        {
            instance->plugin = factory.create_plugin (&factory, &host, id);
            require (instance->plugin != nullptr && instance->plugin->init (instance->plugin));
            instance->params =
                static_cast<const clap_plugin_params_t*> (instance->plugin->get_extension (instance->plugin, CLAP_EXT_PARAMS));
            instance->state =
                static_cast<const clap_plugin_state_t*> (instance->plugin->get_extension (instance->plugin, CLAP_EXT_STATE));
            require (instance->params != nullptr && instance->state != nullptr);
            for (auto& buffer : instance->audio)
                buffer.assign (maxFrames, 0.0f);
        }
        for (auto& buffer : pool)
            buffer.assign (maxFrames, 0.0f);
        for (std::size_t port = 0; port < 4; ++port)
            wiring[port] = static_cast<int> (port);
    }

    // A pair still active is deactivated before its instances are destroyed.
    ~Pair()
    {
        for (auto* instance : { &wired, &separate })
        {
            if (active)
                instance->plugin->deactivate (instance->plugin);
            instance->plugin->destroy (instance->plugin);
        }
    }

    Pair (const Pair&) = delete;
    Pair& operator= (const Pair&) = delete;

    // Both use a minimum block of 1 and the same maximum, and must agree on success; if both
    // refuse, the pair stays inactive and process() does nothing until a later activation
    // succeeds.
    void activate (double rate, std::uint32_t maxBlock)
    {
        if (active)
            return;
        const auto a = wired.plugin->activate (wired.plugin, rate, 1, maxBlock);
        const auto b = separate.plugin->activate (separate.plugin, rate, 1, maxBlock);
        require (a == b);
        active = a;
    }

    // Deactivate only what is active, and both together.
    void deactivate()
    {
        if (! active)
            return;
        for (auto* instance : { &wired, &separate })
            instance->plugin->deactivate (instance->plugin);
        active = false;
    }

    // Reset is only passed on while active.
    void reset()
    {
        if (active)
            for (auto* instance : { &wired, &separate })
                instance->plugin->reset (instance->plugin);
    }

    // A channel buffer: inputs are ports 0 and 1, outputs 2 and 3; -1 is none.
    void wire (std::size_t port, int poolIndex) { wiring[port] = poolIndex; }

    // One set of events and one set of samples drive both instances; afterwards return codes,
    // output samples and, with bypass on, input-to-output identity are checked.
    void process (FuzzedDataProvider& input, std::uint32_t n, bool inputsMissing)
    {
        if (! active)
            return;
        const Events events (input, n);
        // Parameter 2 serves as the bypass; a value of 0.5 or more counts as on. It is read before
        // the block, since the block's events may change it.
        double bypassedBefore = 0.0;
        require (separate.params->get_value (separate.plugin, 2, &bypassedBefore));
        for (auto& buffer : pool)
            fill (input, buffer, n);
        // Only input ports are copied: the separate instance sees the same input samples as the
        // wired one, each in a buffer of its own.
        for (std::size_t c = 0; c < channels; ++c)
            if (wiring[c] >= 0)
                std::memcpy (separate.audio[c].data(), pool[static_cast<std::size_t> (wiring[c])].data(), n * sizeof (float));
        // A copy of the inputs as given, kept for the bypass check in case the block overwrites
        // them.
        const auto inputs = separate.audio;

        // A port wired to -1 gets null in both instances, so both see the same missing channels;
        // otherwise the wired one uses the pool buffer, possibly shared or in place, and the
        // separate one its own buffer for that port.
        const auto run = [&] (Instance& instance, bool isWired)
        {
            std::array<float*, 2> in {}, out {};
            for (std::size_t c = 0; c < channels; ++c)
            {
                const auto pointer = [&] (std::size_t port)
                {
                    if (wiring[port] < 0)
                        return static_cast<float*> (nullptr);
                    return isWired ? pool[static_cast<std::size_t> (wiring[port])].data() : instance.audio[port].data();
                };
                in[c] = pointer (c);
                // Output port of channel c is channels + c, so a mono pair uses ports 0 and 1
                // only.
                out[c] = pointer (channels + c);
            }
            // 32-bit data only, no latency, and no channel marked constant.
            clap_audio_buffer_t inBuffer { in.data(), nullptr, static_cast<std::uint32_t> (channels), 0, 0 };
            clap_audio_buffer_t outBuffer { out.data(), nullptr, static_cast<std::uint32_t> (channels), 0, 0 };
            clap_process_t process {};
            process.steady_time = -1;
            process.frames_count = n;
            // With inputsMissing the block has no input port at all, not merely null channels.
            process.audio_inputs = inputsMissing ? nullptr : &inBuffer;
            process.audio_inputs_count = inputsMissing ? 0 : 1;
            process.audio_outputs = &outBuffer;
            process.audio_outputs_count = 1;
            process.in_events = events.get();
            return instance.plugin->process (instance.plugin, &process);
        };
        // Both instances must report the same process status.
        require (run (wired, true) == run (separate, false));

        // A channel without an output buffer is not processed at all, by either.
        bool everyOutput = true;
        for (std::size_t c = 0; c < channels; ++c)
            everyOutput = everyOutput && wiring[channels + c] >= 0;
        // With any output channel null, samples are not compared.
        if (! everyOutput)
            return;
        for (std::size_t c = 0; c < channels; ++c)
        {
            const auto port = channels + c;
            // outputsShared never goes back to false, so once two outputs have shared a buffer, no
            // later block of this pair is compared. Example: stereo with wiring[2] = wiring[3] = 1
            // sets it. An output sharing a buffer with an input (in place) does not.
            if (! hasOutputOfItsOwn (port))
                outputsShared = true;
            if (! outputsShared)
                require (sameBits (pool[static_cast<std::size_t> (wiring[port])].data(), separate.audio[port].data(), n));
        }
        // The bypass check runs only when bypass was on before the block, no event names parameter
        // 2, and the channel had input; then each output must hold the input's exact bits.
        if (bypassedBefore >= 0.5 && ! events.touch (2))
            for (std::size_t c = 0; c < channels; ++c)
                if (wiring[c] >= 0 && ! inputsMissing)
                    require (sameBits (separate.audio[channels + c].data(), inputs[c].data(), n));
    }

    void flush (FuzzedDataProvider& input)
    {
        // Events made with zero frames all sit at frame 0; flush gets no output event list.
        const Events events (input, 0);
        for (auto* instance : { &wired, &separate })
            instance->params->flush (instance->plugin, events.get(), nullptr);
        compareParams();
    }

    // The stream takes every byte and reports all of them written. Both saves must succeed and
    // give the same bytes, exactly 8 of them; those bytes are kept so a later load can read them
    // back.
    void save()
    {
        std::array<std::string, 2> saved;
        std::array<bool, 2> ok {};
        for (std::size_t i = 0; i < 2; ++i)
        {
            auto& instance = i == 0 ? wired : separate;
            clap_ostream_t stream { &saved[i],
                                    [] (const clap_ostream_t* s, const void* data, std::uint64_t size) -> std::int64_t
                                    {
                                        static_cast<std::string*> (s->ctx)->append (static_cast<const char*> (data), size);
                                        return static_cast<std::int64_t> (size);
                                    } };
            ok[i] = instance.state->save (instance.plugin, &stream);
        }
        require (ok[0] && ok[1] && saved[0] == saved[1] && saved[0].size() == 8);
        lastSaved = saved[0];
    }

    // Both read the same bytes, a piece at a time, from a stream that may fail at the end.
    void load (const std::string& bytes, std::size_t piece, bool failing)
    {
        std::array<bool, 2> ok {};
        for (std::size_t i = 0; i < 2; ++i)
        {
            // A fresh reader per instance, so each reads the bytes from the start.
            struct Reader
            {
                const std::string& bytes;
                std::size_t at, piece;
                bool failing;
            } reader { bytes, 0, piece, failing };
            clap_istream_t stream {
                &reader,
                [] (const clap_istream_t* s, void* data, std::uint64_t size) -> std::int64_t
                {
                    auto& r = *static_cast<Reader*> (s->ctx);
                    // At the end the stream reports an error (-1) when failing is set, otherwise
                    // end of stream (0).
                    if (r.at == r.bytes.size())
                        return r.failing ? -1 : 0;
                    // No read gives more than piece bytes: 8 bytes with piece 3 come as 3, 3 and
                    // 2, then 0 or -1.
                    const auto n = std::min<std::size_t> ({ static_cast<std::size_t> (size), r.piece, r.bytes.size() - r.at });
                    std::memcpy (data, r.bytes.data() + r.at, n);
                    r.at += n;
                    return static_cast<std::int64_t> (n);
                }
            };
            auto& instance = i == 0 ? wired : separate;
            ok[i] = instance.state->load (instance.plugin, &stream);
        }
        // Both must accept or both refuse; either way the parameters must then match and be
        // finite.
        require (ok[0] == ok[1]);
        compareParams();
    }

    std::string lastSaved;

private:
    // False when another output port is wired to the same pool index.
    bool hasOutputOfItsOwn (std::size_t port) const
    {
        for (std::size_t other = channels; other < 2 * channels; ++other)
            if (other != port && wiring[other] == wiring[port])
                return false;
        return true;
    }

    // Parameters 0 to 2 must be readable in both instances, bit-identical, and finite, even after
    // NaN events or loads of arbitrary bytes.
    void compareParams()
    {
        for (clap_id id = 0; id < 3; ++id)
        {
            double a = 0.0, b = 0.0;
            require (wired.params->get_value (wired.plugin, id, &a) && separate.params->get_value (separate.plugin, id, &b));
            require (std::memcmp (&a, &b, sizeof a) == 0);
            require (std::isfinite (a));
        }
    }

    const std::size_t channels;
    clap_host_t host {};
    Instance wired, separate;
    std::array<std::vector<float>, poolSize> pool;
    // Indexed by port, each entry a pool index or -1.
    std::array<int, 4> wiring {};
    bool active = false;
    bool outputsShared = false;
};

// Half the time a listed rate, some of them degenerate (zero, negative, NaN, tiny); otherwise any
// double.
double anySampleRate (FuzzedDataProvider& input)
{
    static constexpr std::array<double, 9> rates { 44100.0, 48000.0, 96000.0,  8000.0,
                                                   1.0,     0.0,     -48000.0, std::numeric_limits<double>::quiet_NaN(),
                                                   1e-300 };
    return input.ConsumeBool() ? input.PickValueInArray (rates) : input.ConsumeFloatingPoint<double>();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input (data, size);
    // The entry is initialised and the factory fetched once for the whole fuzzing run, not once
    // per input.
    static const auto* factory = []
    {
        require (clap_entry.init ("/nowhere/Velmarind Noisegate.clap"));
        return static_cast<const clap_plugin_factory_t*> (clap_entry.get_factory (CLAP_PLUGIN_FACTORY_ID));
    }();
    require (factory != nullptr);

    const auto stereo = input.ConsumeBool();
    const std::uint32_t channels = stereo ? 2 : 1;
    // A stereo or mono plug-in id, chosen by the first byte.
    Pair pair (*factory, stereo ? "com.korvel-audio.velmarind-noisegate" : "com.korvel-audio.velmarind-noisegate-mono", channels);
    // The maximum block may be any 32-bit value, 0 included, so activation may fail; then blocks
    // are skipped until case 6 activates.
    pair.activate (anySampleRate (input), input.ConsumeIntegral<std::uint32_t>());

    // At most 24 calls per input, and none once the input is used up.
    for (int call = 0; call < 24 && input.remaining_bytes() > 0; ++call)
    {
        switch (input.ConsumeIntegralInRange<int> (0, 8))
        {
            case 0:
                // Only ports the pair has: for mono, 0 (input) and 1 (output).
                pair.wire (input.ConsumeIntegralInRange<std::size_t> (0, 2 * channels - 1),
                           input.ConsumeIntegralInRange<int> (-1, static_cast<int> (poolSize) - 1));
                break;
            case 1:
            case 2:
            {
                // Half the blocks are at most 64 frames, so an input holds more of them.
                const auto n = input.ConsumeBool() ? input.ConsumeIntegralInRange<std::uint32_t> (0, maxFrames)
                                                   : input.ConsumeIntegralInRange<std::uint32_t> (0, 64);
                // About one block in eight has no input port.
                pair.process (input, n, input.ConsumeIntegralInRange<int> (0, 7) == 0);
                break;
            }
            case 3: pair.flush (input); break;
            case 4: pair.save(); break;
            case 5:
            {
                // Either reload the last saved state, if any, or load up to 24 bytes from the
                // input.
                auto bytes =
                    input.ConsumeBool() && ! pair.lastSaved.empty() ? pair.lastSaved : input.ConsumeRandomLengthString (24);
                // Piece sizes of 1 to 9 make loads read the state in chunks of any size.
                pair.load (bytes, input.ConsumeIntegralInRange<std::size_t> (1, 9), input.ConsumeBool());
                break;
            }
            case 6: pair.activate (anySampleRate (input), input.ConsumeIntegral<std::uint32_t>()); break;
            case 7: pair.deactivate(); break;
            // Value 8 resets.
            default: pair.reset();
        }
    }
    return 0;
}

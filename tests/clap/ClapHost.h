/*
 * Loads the plug-in's CLAP binary, resolves its entry and factory, and wraps each plug-in instance
 * in a host whose callbacks lead back to the owning Instance. The Library must outlive every
 * Instance made from its factory, because the instance's code lives in the loaded file. An
 * Instance runs create, init, activate and start_processing in its constructor and undoes them in
 * reverse in its destructor. Between those, tests call process with an EventList, fire timers,
 * read parameter values, and save or load state. HostRecord collects what the plug-in reports
 * back: rescans, flush requests and the events it sends from process.
 */
#pragma once

// A small CLAP host, as Bitwig, Reaper or Qtractor load the plug-in: it opens the built
// "Velmarind Noisegate.clap" with dlopen, asks its entry point for the plug-in factory,
// makes, activates and runs instances, sends them parameter events at any frame and
// keeps their state. It links no JUCE, so what it sees is only what the file exports.

#include <clap/entry.h>
#include <clap/events.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin-factory.h>

#ifdef _WIN32
 #include <windows.h>
#else
 #include <dlfcn.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace claphost
{
// The build's plug-in, or the one named by VELMARIND_TEST_CLAP_FILE (the package test
// runs these tests on the file its package installs).
inline std::string pluginPath()
{
    // An environment override wins over the path fixed at build time.
    const auto* chosen = std::getenv ("VELMARIND_TEST_CLAP_FILE");
    return chosen != nullptr ? chosen : VELMARIND_CLAP_FILE;
}

// Plug-in ids of the stereo and mono editions, as passed to create_plugin.
inline const char* const stereoId = "com.korvel-audio.velmarind-noisegate";
inline const char* const monoId = "com.korvel-audio.velmarind-noisegate-mono";

// Parameter ids that the tests use in events and value lookups.
enum ParamId : clap_id
{
    threshold = 0,
    on = 1,
    bypass = 2
};

// The plug-in file, loaded and initialised for the life of the object.
class Library
{
public:
    Library() : path (pluginPath())
    {
#ifdef _WIN32
        handle = ::LoadLibraryA (path.c_str());
        if (handle == nullptr)
            throw std::runtime_error ("cannot load " + path);
        entry = reinterpret_cast<const clap_plugin_entry_t*> (::GetProcAddress (handle, "clap_entry"));
#else
        // RTLD_NOW resolves every symbol at load, so a missing import fails here instead of
        // mid-test; RTLD_LOCAL keeps the plug-in's symbols out of the global namespace.
        handle = ::dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            throw std::runtime_error (std::string ("cannot load ") + path + ": " + ::dlerror());
        entry = static_cast<const clap_plugin_entry_t*> (::dlsym (handle, "clap_entry"));
#endif
        // A missing entry and a failed init both throw, so no factory call is made on a module
        // that has not been initialised.
        if (entry == nullptr || ! entry->init (path.c_str()))
            throw std::runtime_error ("no clap_entry in " + path);
        factory = static_cast<const clap_plugin_factory_t*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
    }

    ~Library()
    {
        // deinit runs while the code is still mapped, before the library is released.
        if (entry != nullptr)
            entry->deinit();
#ifdef _WIN32
        if (handle != nullptr)
            ::FreeLibrary (handle);
#else
        if (handle != nullptr)
            ::dlclose (handle);
#endif
    }

    // Copying is deleted because each copy would deinit and unload the same file.
    Library (const Library&) = delete;
    Library& operator= (const Library&) = delete;

    std::string path;
#ifdef _WIN32
    HMODULE handle = nullptr;
#else
    void* handle = nullptr;
#endif
    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* factory = nullptr;
};

// Events for one process() or flush() call, sorted by the caller.
class EventList
{
public:
    EventList()
    {
        // The list's ctx points at this object, which is why copying is deleted: a copy would
        // report the original's events.
        list.ctx = this;
        // Capture-free lambdas convert to the plain function pointers CLAP expects, and each finds
        // its EventList through ctx.
        list.size = [] (const clap_input_events_t* l) { return static_cast<uint32_t> (self (l).events.size()); };
        // An index out of range yields null rather than reading past the vector.
        list.get = [] (const clap_input_events_t* l, uint32_t index) -> const clap_event_header_t*
        { return index < self (l).events.size() ? &self (l).events[index].header : nullptr; };
    }

    EventList (const EventList&) = delete;
    EventList& operator= (const EventList&) = delete;

    void value (uint32_t time, clap_id id, double value) { add (time, CLAP_EVENT_PARAM_VALUE, id, value); }
    void modulation (uint32_t time, clap_id id, double amount) { add (time, CLAP_EVENT_PARAM_MOD, id, amount); }
    void clear() { events.clear(); }
    const clap_input_events_t* get() const { return &list; }

private:
    // Value and modulation events have the same layout.
    union Event
    {
        clap_event_header_t header;
        clap_event_param_value_t value;
        clap_event_param_mod_t modulation;
    };

    // Both kinds are built through the value layout: header size, time, core event space, type and
    // no flags, then -1 for note, port, channel and key, which CLAP reads as matching any.
    void add (uint32_t time, uint16_t type, clap_id id, double number)
    {
        Event event {};
        event.value.header = { sizeof (clap_event_param_value_t), time, CLAP_CORE_EVENT_SPACE_ID, type, 0 };
        event.value.param_id = id;
        event.value.note_id = -1;
        event.value.port_index = -1;
        event.value.channel = -1;
        event.value.key = -1;
        event.value.value = number; // the modulation's amount sits at the same place
        events.push_back (event);
    }

    // Recovers the owning list from the C struct's ctx.
    static const EventList& self (const clap_input_events_t* l) { return *static_cast<const EventList*> (l->ctx); }

    std::vector<Event> events;
    clap_input_events_t list {};
};

// An event the instance sent the host from process().
struct SentEvent
{
    uint16_t type;
    clap_id id;
    // Filled only for parameter value events; gestures and other types record 0.
    double value;
};

// What the instance told the host.
struct HostRecord
{
    // Incremented on each rescan call, whatever the flags.
    int rescans = 0;
    // Incremented each time the plug-in asks the host for a flush outside process.
    int flushRequests = 0;
    // Appended to by the output event list during process().
    std::vector<SentEvent> sent;
};

// One activated, processing instance of an edition.
class Instance
{
public:
    // Fills the host struct with host_data pointing at this object, so every callback finds its
    // Instance; the object must therefore stay at one address, and because copying is deleted, no
    // move is generated either.
    Instance (Library& library, const char* pluginId, double sampleRate, uint32_t maxBlock, bool offerHostParams = true) :
        maxFrames (maxBlock),
        offerParams (offerHostParams)
    {
        host.clap_version = CLAP_VERSION;
        host.host_data = this;
        host.name = "Velmarind test host";
        host.vendor = "Korvel Audio";
        host.url = "";
        host.version = "1";
        // Offers timer support only while offerTimers is set and the params extension only if
        // offerParams was given; every other extension is refused.
        host.get_extension = [] (const clap_host_t* h, const char* extension) -> const void*
        {
            auto& me = *static_cast<Instance*> (h->host_data);
            if (std::strcmp (extension, CLAP_EXT_TIMER_SUPPORT) == 0)
                return me.offerTimers ? &me.hostTimers : nullptr;
            return me.offerParams && std::strcmp (extension, CLAP_EXT_PARAMS) == 0 ? &me.hostParams : nullptr;
        };
        // Returns the current count plus 100 as the id, so the first timer gets 100 and the second
        // 101; the period is ignored, since timers fire only when fireTimers is called.
        hostTimers.register_timer = [] (const clap_host_t* h, uint32_t, clap_id* id)
        {
            auto& me = *static_cast<Instance*> (h->host_data);
            *id = static_cast<clap_id> (me.timers.size() + 100);
            me.timers.push_back (*id);
            return true;
        };
        hostTimers.unregister_timer = [] (const clap_host_t* h, clap_id id)
        {
            auto& registered = static_cast<Instance*> (h->host_data)->timers;
            // Erase-remove drops every entry with this id; an unknown id is ignored and still
            // reports success.
            registered.erase (std::remove (registered.begin(), registered.end(), id), registered.end());
            return true;
        };
        // Restart, process, callback and clear requests are accepted and ignored.
        host.request_restart = [] (const clap_host_t*) {};
        host.request_process = [] (const clap_host_t*) {};
        host.request_callback = [] (const clap_host_t*) {};
        hostParams.rescan = [] (const clap_host_t* h, clap_param_rescan_flags)
        { ++static_cast<Instance*> (h->host_data)->record.rescans; };
        hostParams.clear = [] (const clap_host_t*, clap_id, clap_param_clear_flags) {};
        hostParams.request_flush = [] (const clap_host_t* h) { ++static_cast<Instance*> (h->host_data)->record.flushRequests; };

        // Room for the channel pointers, so that process() itself never allocates.
        inputPointers.reserve (8);
        outputPointers.reserve (8);

        // Setup stops at the first failing step and leaves valid false; a null plugin also makes
        // the destructor do nothing.
        plugin = library.factory->create_plugin (library.factory, &host, pluginId);
        if (plugin == nullptr || ! plugin->init (plugin) || ! plugin->activate (plugin, sampleRate, 1, maxBlock) ||
            ! plugin->start_processing (plugin))
            return;
        // Extensions are fetched only after processing has started, and any that are missing leave
        // their pointers null.
        params = static_cast<const clap_plugin_params_t*> (plugin->get_extension (plugin, CLAP_EXT_PARAMS));
        state = static_cast<const clap_plugin_state_t*> (plugin->get_extension (plugin, CLAP_EXT_STATE));
        audioPorts = static_cast<const clap_plugin_audio_ports_t*> (plugin->get_extension (plugin, CLAP_EXT_AUDIO_PORTS));
        clap_audio_port_info_t port {};
        // The channel count is taken from output port 0.
        if (audioPorts != nullptr && audioPorts->get (plugin, 0, false, &port))
            channels = port.channel_count;
        // Usable only with params, state and at least one output channel.
        valid = params != nullptr && state != nullptr && channels > 0;
    }

    ~Instance()
    {
        if (plugin == nullptr)
            return;
        // Teardown runs in reverse of setup: stop processing, then deactivate, then destroy.
        plugin->stop_processing (plugin);
        plugin->deactivate (plugin);
        plugin->destroy (plugin);
    }

    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    bool isValid() const { return valid; }

    // One process() call over the given channel buffers (in and out may be the same).
    clap_process_status process (const std::vector<const float*>& in, const std::vector<float*>& out, uint32_t frames,
                                 const EventList& events)
    {
        // activate promised at most maxFrames per block, so a longer block is refused before it
        // reaches the plug-in.
        if (frames > maxFrames)
            throw std::length_error ("a block longer than the host promised");
        // Copies into the member vectors reserved in the constructor, so blocks of up to eight
        // channels reuse their storage and the pointer arrays stay valid for the whole call.
        inputPointers.assign (in.begin(), in.end());
        outputPointers = out;
        clap_audio_buffer_t input {};
        // CLAP's data32 is float** for inputs too, hence the const_cast.
        input.data32 = const_cast<float**> (inputPointers.data());
        input.channel_count = static_cast<uint32_t> (in.size());
        clap_audio_buffer_t output {};
        output.data32 = outputPointers.data();
        output.channel_count = static_cast<uint32_t> (out.size());
        // Output events go to record.sent; param_id is read through the gesture struct, where it
        // sits at the same place as in value events.
        clap_output_events_t sent {
            &record,
            [] (const clap_output_events_t* list, const clap_event_header_t* event)
            {
                auto& to = static_cast<HostRecord*> (list->ctx)->sent;
                const auto value = event->type == CLAP_EVENT_PARAM_VALUE
                                       ? reinterpret_cast<const clap_event_param_value_t*> (event)->value
                                       : 0.0;
                to.push_back ({ event->type, reinterpret_cast<const clap_event_param_gesture_t*> (event)->param_id, value });
                return true;
            }
        };
        clap_process_t process {};
        // -1 tells the plug-in that no steady sample clock is available.
        process.steady_time = -1;
        process.frames_count = frames;
        process.audio_inputs = &input;
        process.audio_outputs = &output;
        // One input and one output port, each carrying the channels given.
        process.audio_inputs_count = 1;
        process.audio_outputs_count = 1;
        process.in_events = events.get();
        process.out_events = &sent;
        return plugin->process (plugin, &process);
    }

    // The host's timers fire, as its main loop has them do.
    void fireTimers()
    {
        const auto* support =
            static_cast<const clap_plugin_timer_support_t*> (plugin->get_extension (plugin, CLAP_EXT_TIMER_SUPPORT));
        // Iterates over a copy, so on_timer can register or unregister timers without breaking the
        // loop; if the plug-in has no timer support, nothing fires.
        for (const auto id : std::vector<clap_id> (timers))
            if (support != nullptr)
                support->on_timer (plugin, id);
    }

    double value (clap_id id) const
    {
        // -1 marks a failed lookup.
        double v = -1.0;
        return params->get_value (plugin, id, &v) ? v : -1.0;
    }

    std::vector<unsigned char> save() const
    {
        std::vector<unsigned char> bytes;
        // Each write appends everything it is given and reports the full size as written.
        clap_ostream_t stream { &bytes,
                                [] (const clap_ostream_t* s, const void* data, uint64_t size) -> int64_t
                                {
                                    auto& to = *static_cast<std::vector<unsigned char>*> (s->ctx);
                                    to.insert (to.end(), static_cast<const unsigned char*> (data),
                                               static_cast<const unsigned char*> (data) + size);
                                    return static_cast<int64_t> (size);
                                } };
        // A failed save yields no bytes at all, not a partial state.
        return state->save (plugin, &stream) ? bytes : std::vector<unsigned char> {};
    }

    // Hands the bytes back as a host does, a few at a time, or failing after them.
    bool load (const std::vector<unsigned char>& bytes, bool failAtTheEnd = false, size_t piece = 3)
    {
        // Reads at most piece bytes per call: an 8-byte state with the default of 3 arrives as 3,
        // 3 and 2 bytes, then the next read gets 0 for the end, or -1 when failAtTheEnd is set.
        struct Reader
        {
            const std::vector<unsigned char>& bytes;
            size_t at, piece;
            bool fail;
        } reader { bytes, 0, piece, failAtTheEnd };
        clap_istream_t stream {
            &reader,
            [] (const clap_istream_t* s, void* data, uint64_t size) -> int64_t
            {
                auto& r = *static_cast<Reader*> (s->ctx);
                if (r.at == r.bytes.size())
                    return r.fail ? -1 : 0;
                // Takes the smallest of what the plug-in asked for, the piece size and what is
                // left.
                const auto n = std::min<size_t> ({ static_cast<size_t> (size), r.piece, r.bytes.size() - r.at });
                std::memcpy (data, r.bytes.data() + r.at, n);
                r.at += n;
                return static_cast<int64_t> (n);
            }
        };
        return state->load (plugin, &stream);
    }

    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
    const clap_plugin_audio_ports_t* audioPorts = nullptr;
    uint32_t channels = 0;
    HostRecord record;

private:
    clap_host_t host {};
    clap_host_params_t hostParams {};
    clap_host_timer_support_t hostTimers {};
    // Ids of the registered timers, in registration order.
    std::vector<clap_id> timers;
    // The block length given to activate; process refuses any longer block.
    uint32_t maxFrames;
    bool offerParams;

public:
    // Whether the host offers timers (a plug-in scanner, say, offers none).
    bool offerTimers = true;

private:
    // Set only at the end of a fully successful construction.
    bool valid = false;
    // Kept as members and reserved in the constructor, so process() reuses their storage.
    std::vector<const float*> inputPointers;
    std::vector<float*> outputPointers;
};

// Builds a state in the eight-byte format: the threshold in dB, then the switch as 1.0 or 0.0,
// four bytes each.
inline std::vector<unsigned char> stateBytes (float thresholdDb, bool on)
{
    std::vector<unsigned char> bytes (8);
    const float values[] = { thresholdDb, on ? 1.0f : 0.0f };
    std::memcpy (bytes.data(), values, sizeof values); // the machine is little-endian, like the format
    return bytes;
}
} // namespace claphost

// The bundle's entry point: the factory of both editions (stereo and mono) and the C
// callbacks of each instance and its extensions, onto ClapGate. Nothing here throws
// into the host: an instance that cannot be made is reported as null, a call that
// fails as false.

#include "ClapGate.h"
#include "ClapGateUi.h"

#include <clap/entry.h>
#include <clap/ext/gui.h>
#include <clap/ext/timer-support.h>
#include <clap/plugin-factory.h>

#include <array>
#include <cstring>
#include <memory>

namespace
{
// One instance: the plug-in, and its editor while the host shows it.
struct Instance
{
    // Builds the gate for the chosen edition and host; the instance starts with no editor and no
    // timer.
    Instance (const clapeditions::Edition& edition, const clap_host_t* host) : gate (edition, host) {}

    ClapGate gate;
    // Null while the host shows no editor: the GUI create call makes it and destroyUi frees it.
    std::unique_ptr<ClapGateUi> ui;
    // The id of the host timer that drives the editor's idle work, or CLAP_INVALID_ID when none is
    // registered. destroyUi and the timer callback both compare against it.
    clap_id timer = CLAP_INVALID_ID;
};

// Every callback finds its instance through plugin_data, which createPlugin sets before it hands
// the plugin to the host, so this cast holds only for plugins made there.
Instance& instance (const clap_plugin_t* plugin) { return *static_cast<Instance*> (plugin->plugin_data); }
ClapGate& gate (const clap_plugin_t* plugin) { return instance (plugin).gate; }

// Runs the call and turns any exception into the given failure value, so no C++ exception crosses
// into the C host. For example, guarded(false, ...) answers false if building the editor throws.
template <typename Result, typename Call> Result guarded (Result failure, Call&& call) noexcept
{
    try
    {
        return call();
    }
    catch (...)
    {
        return failure;
    }
}

// One descriptor per edition, built at compile time from the edition's id, name and feature list.
// The cast only matches the feature list to the C field's pointer type.
template <const clapeditions::Edition& edition>
constexpr clap_plugin_descriptor_t descriptor {
    CLAP_VERSION_INIT,
    edition.id,
    edition.name,
    "Korvel Audio",
    VELMARIND_WEBSITE,
    VELMARIND_WEBSITE,
    VELMARIND_WEBSITE,
    VELMARIND_VERSION,
    "A noise gate: a downward expander with its threshold from -100 to 0 dB and an on/off switch",
    const_cast<const char**> (edition.features),
};

// The factory counts and indexes these: stereo at index 0, mono at index 1.
const std::array<const clap_plugin_descriptor_t*, 2> descriptors { &descriptor<clapeditions::stereo>,
                                                                   &descriptor<clapeditions::mono> };

//==============================================================================
const clap_plugin_params_t params {
    [] (const clap_plugin_t*) { return clapeditions::paramCount; },
    [] (const clap_plugin_t*, std::uint32_t index, clap_param_info_t* info)
    { return info != nullptr && ClapGate::paramInfo (index, *info); },
    [] (const clap_plugin_t* plugin, clap_id id, double* value)
    { return value != nullptr && gate (plugin).paramValue (id, *value); },
    [] (const clap_plugin_t*, clap_id id, double value, char* display, std::uint32_t size)
    { return ClapGate::valueToText (id, value, display, size); },
    [] (const clap_plugin_t*, clap_id id, const char* display, double* value)
    { return value != nullptr && ClapGate::textToValue (id, display, *value); },
    [] (const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t* out)
    { gate (plugin).flush (in, out); },
};

// A null stream fails before ClapGate is reached; save and load move the processor's saved state
// through the stream.
const clap_plugin_state_t state {
    [] (const clap_plugin_t* plugin, const clap_ostream_t* stream) { return stream != nullptr && gate (plugin).save (*stream); },
    [] (const clap_plugin_t* plugin, const clap_istream_t* stream) { return stream != nullptr && gate (plugin).load (*stream); },
};

// One port each way; audioPortInfo describes it and answers only for index 0.
const clap_plugin_audio_ports_t audioPorts {
    [] (const clap_plugin_t*, bool) { return 1u; },
    [] (const clap_plugin_t* plugin, std::uint32_t index, bool isInput, clap_audio_port_info_t* info)
    { return info != nullptr && gate (plugin).audioPortInfo (index, isInput, *info); },
};

//==============================================================================
// The editor embeds in the host's window (X11 on Linux, Win32 on Windows) and runs on
// its main thread, on Linux driven by a timer the host keeps. Asked which window APIs it
// supports, the plug-in answers for itself (hosts ask before offering an editor, some
// from a scanner that offers no extensions); on Linux a host without timers is refused
// when it creates the editor, and shows the parameters in its own controls.
const clap_host_timer_support_t* hostTimers (const clap_plugin_t* plugin)
{
    // Both the host and its get_extension are checked, so a host that offers no extensions gives
    // null rather than a crash.
    const auto* host = gate (plugin).hostOf();
    return host != nullptr && host->get_extension != nullptr
               ? static_cast<const clap_host_timer_support_t*> (host->get_extension (host, CLAP_EXT_TIMER_SUPPORT))
               : nullptr;
}

// Accepts only an embedded editor, and only for the API string ClapGateUi::windowApi() names.
// strcmp compares the text, so the host may pass its own copy of the string.
bool isSupported (const char* api, bool isFloating)
{
    return ! isFloating && api != nullptr && std::strcmp (api, ClapGateUi::windowApi()) == 0;
}

// When the editor needs no host timer, any host can drive it. Otherwise the host must offer both
// register and unregister, so the timer made at creation can be removed again at destruction.
bool hostCanDriveTheEditor (const clap_plugin_t* plugin)
{
    if (! ClapGateUi::needsHostTimer())
        return true;
    const auto* timers = hostTimers (plugin);
    return timers != nullptr && timers->register_timer != nullptr && timers->unregister_timer != nullptr;
}

// Tears down the timer first, then the editor. It also runs when no editor exists, as resetting a
// null pointer does nothing. The GUI destroy call and plugin destroy both use it.
void destroyUi (const clap_plugin_t* plugin)
{
    auto& i = instance (plugin);
    // Only a registered timer is unregistered; CLAP_INVALID_ID means none.
    if (i.timer != CLAP_INVALID_ID)
        hostTimers (plugin)->unregister_timer (gate (plugin).hostOf(), i.timer);
    // Clearing the id keeps a later editor and the timer callback from matching a timer that is
    // gone.
    i.timer = CLAP_INVALID_ID;
    i.ui.reset();
}

// The entries follow the CLAP GUI table's order. Scaling, resizing, transient windows and titles
// are refused or ignored, because the editor has one fixed size.
const clap_plugin_gui_t gui {
    [] (const clap_plugin_t*, const char* api, bool isFloating) { return isSupported (api, isFloating); },
    [] (const clap_plugin_t*, const char** api, bool* isFloating)
    {
        // A host that gives no place for the answer is refused.
        if (api == nullptr || isFloating == nullptr)
            return false;
        *api = ClapGateUi::windowApi();
        *isFloating = false;
        // The preferred API is the only one supported, and it is always embedded.
        return true;
    },
    [] (const clap_plugin_t* plugin, const char* api, bool isFloating)
    {
        auto& i = instance (plugin);
        // Creation is refused while an editor already exists, for an API or floating mode not
        // supported, and on a host that cannot drive the editor.
        if (i.ui != nullptr || ! isSupported (api, isFloating) || ! hostCanDriveTheEditor (plugin))
            return false;
        return guarded (false,
                        [&]
                        {
                            // If the timer cannot be registered, the new editor is removed again
                            // and false returned, so an editor never exists without the timer that
                            // drives it.
                            i.ui = std::make_unique<ClapGateUi> (i.gate);
                            // The host is asked for a 30 ms period; the timer id it gives lands in
                            // i.timer.
                            if (! ClapGateUi::needsHostTimer() ||
                                hostTimers (plugin)->register_timer (gate (plugin).hostOf(), 30, &i.timer))
                                return true;
                            // Put back to CLAP_INVALID_ID so that a failed registration leaves no
                            // id for destroyUi to unregister.
                            i.timer = CLAP_INVALID_ID;
                            i.ui.reset();
                            return false;
                        });
    },
    [] (const clap_plugin_t* plugin) { guarded (false, [&] { return destroyUi (plugin), true; }); },
    [] (const clap_plugin_t*, double) { return false; },
    [] (const clap_plugin_t* plugin, std::uint32_t* width, std::uint32_t* height)
    {
        // The size is answered only while an editor exists.
        const auto& ui = instance (plugin).ui;
        if (ui == nullptr || width == nullptr || height == nullptr)
            return false;
        // The editor reports its size in window pixels, as the host's window expects.
        const auto size = ui->sizeInWindowPixels();
        *width = static_cast<std::uint32_t> (size.x);
        *height = static_cast<std::uint32_t> (size.y);
        return true;
    },
    [] (const clap_plugin_t*) { return false; },
    // The pedal keeps its size: hosts that ask are told so.
    [] (const clap_plugin_t*, clap_gui_resize_hints_t* hints)
    {
        // A null place for hints fails.
        if (hints == nullptr)
            return false;
        *hints = {};
        return true;
    },
    [] (const clap_plugin_t*, std::uint32_t*, std::uint32_t*) { return false; },
    [] (const clap_plugin_t* plugin, std::uint32_t width, std::uint32_t height)
    {
        const auto& ui = instance (plugin).ui;
        // Only the editor's own size is accepted. For example, a host asking for 800×600 on an
        // editor of another size is told false.
        return ui != nullptr &&
               juce::Point<int> (static_cast<int> (width), static_cast<int> (height)) == ui->sizeInWindowPixels();
    },
    [] (const clap_plugin_t* plugin, const clap_window_t* window)
    {
        auto& ui = instance (plugin).ui;
        if (ui == nullptr || window == nullptr)
            return false;
        // Embeds the editor in the host's window; the answer is what setParent returns, or false
        // if it throws.
        return guarded (false, [&] { return ui->setParent (*window); });
    },
    [] (const clap_plugin_t*, const clap_window_t*) { return false; },
    [] (const clap_plugin_t*, const char*) {},
    [] (const clap_plugin_t* plugin)
    {
        auto& ui = instance (plugin).ui;
        // Shown is reported as true only when an editor exists and showing it did not throw.
        return ui != nullptr && guarded (false, [&] { return ui->setVisible (true), true; });
    },
    [] (const clap_plugin_t* plugin)
    {
        auto& ui = instance (plugin).ui;
        // Hiding follows the same rule as showing.
        return ui != nullptr && guarded (false, [&] { return ui->setVisible (false), true; });
    },
};

// Timer callbacks from the host land here; on Linux they are what moves the editor.
const clap_plugin_timer_support_t timerSupport {
    [] (const clap_plugin_t* plugin, clap_id timer)
    {
        auto& i = instance (plugin);
        // Only the editor's own timer triggers idle work; other ids, or a timer firing after the
        // editor is gone, are ignored.
        if (i.ui != nullptr && timer == i.timer)
            guarded (false, [&] { return i.ui->idle(), true; });
    },
};

// The same tables serve every instance, because each callback finds its instance through its
// plugin argument. A null or unknown id gives null.
const void* extension (const clap_plugin_t*, const char* id)
{
    if (id == nullptr)
        return nullptr;
    if (std::strcmp (id, CLAP_EXT_GUI) == 0)
        return &gui;
    if (std::strcmp (id, CLAP_EXT_TIMER_SUPPORT) == 0)
        return &timerSupport;
    if (std::strcmp (id, CLAP_EXT_PARAMS) == 0)
        return &params;
    if (std::strcmp (id, CLAP_EXT_STATE) == 0)
        return &state;
    if (std::strcmp (id, CLAP_EXT_AUDIO_PORTS) == 0)
        return &audioPorts;
    return nullptr;
}

//==============================================================================
template <const clapeditions::Edition& edition> const clap_plugin_t* createPlugin (const clap_host_t* host)
{
    // If allocation or construction throws, the host gets null instead of an instance.
    return guarded<const clap_plugin_t*> (
        nullptr,
        [host]
        {
            // The host owns this through the returned plugin pointer until destroy deletes it.
            auto* made = new Instance (edition, host);
            // The clap_plugin_t lives inside the gate, so the plugin pointer and the Instance
            // share one lifetime.
            auto* plugin = &made->gate.plugin();
            // Must be set before any callback runs, since instance() reads it.
            plugin->plugin_data = made;
            plugin->desc = &descriptor<edition>;
            // Nothing is left to do at init: the constructor has already set up the instance.
            plugin->init = [] (const clap_plugin_t*) { return true; };
            plugin->destroy = [] (const clap_plugin_t* p)
            {
                // The editor and its timer go first, while the instance still exists to unregister
                // them.
                guarded (false, [p] { return destroyUi (p), true; });
                // Deleting the Instance also frees the plugin struct itself, so p must not be used
                // after this.
                delete &instance (p);
            };
            plugin->activate = [] (const clap_plugin_t* p, double rate, std::uint32_t, std::uint32_t maxFrames)
            { return guarded (false, [&] { return gate (p).activate (rate, maxFrames); }); };
            plugin->deactivate = [] (const clap_plugin_t*) {};
            plugin->start_processing = [] (const clap_plugin_t*) { return true; };
            plugin->stop_processing = [] (const clap_plugin_t*) {};
            // Clears the gate's running state; parameters stay as they are.
            plugin->reset = [] (const clap_plugin_t* p) { gate (p).reset(); };
            plugin->process = [] (const clap_plugin_t* p, const clap_process_t* process)
            { return process != nullptr ? gate (p).process (*process) : static_cast<clap_process_status> (CLAP_PROCESS_ERROR); };
            plugin->get_extension = extension;
            plugin->on_main_thread = [] (const clap_plugin_t*) {};
            return plugin;
        });
}

const clap_plugin_factory_t factory {
    [] (const clap_plugin_factory_t*) { return static_cast<std::uint32_t> (descriptors.size()); },
    [] (const clap_plugin_factory_t*, std::uint32_t index) { return index < descriptors.size() ? descriptors[index] : nullptr; },
    [] (const clap_plugin_factory_t*, const clap_host_t* host, const char* id) -> const clap_plugin_t*
    {
        // Refuses a null host, a null id, or a host whose CLAP version is incompatible.
        if (host == nullptr || id == nullptr || ! clap_version_is_compatible (host->clap_version))
            return nullptr;
        // The requested id picks the edition; an id that matches neither gives null.
        if (std::strcmp (id, clapeditions::stereo.id) == 0)
            return createPlugin<clapeditions::stereo> (host);
        if (std::strcmp (id, clapeditions::mono.id) == 0)
            return createPlugin<clapeditions::mono> (host);
        return nullptr;
    },
};
} // namespace

// Declared for export in clap/entry.h.
extern "C"
{
    // Init always succeeds and deinit has nothing to release. Only the plugin factory id gives a
    // factory; any other id, or a null one, gives null.
    const clap_plugin_entry_t clap_entry {
        CLAP_VERSION_INIT,
        [] (const char*) { return true; },
        [] {},
        [] (const char* id) -> const void*
        { return id != nullptr && std::strcmp (id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &factory : nullptr; },
    };
}

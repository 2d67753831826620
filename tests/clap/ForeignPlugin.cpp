// Another maker's CLAP file, as small as CLAP allows: one plug-in, "org.example.tremolo",
// that only passes its audio through. velmarind-gate must refuse it rather than host it
// as if it were ours.

#include <clap/entry.h>
#include <clap/plugin-factory.h>
#include <clap/plugin-features.h>
#include <clap/plugin.h>

#include <cstring>

namespace
{
// The feature list ends with nullptr, as CLAP requires; the plug-in claims only to be an audio
// effect.
const char* features[] { CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, nullptr };
const clap_plugin_descriptor_t descriptor {
    CLAP_VERSION_INIT, "org.example.tremolo", "Example Tremolo", "Example", "", "", "", "1.0.0", "", features
};

// Copies the first input port onto the first output port, channel by channel, up to the smaller of
// the two channel counts; memmove keeps in-place blocks, where both pointers are the same, well
// defined.
clap_process_status process (const clap_plugin_t*, const clap_process_t* p)
{
    if (p->audio_inputs_count > 0 && p->audio_outputs_count > 0)
        for (uint32_t c = 0; c < p->audio_inputs[0].channel_count && c < p->audio_outputs[0].channel_count; ++c)
            std::memmove (p->audio_outputs[0].data32[c], p->audio_inputs[0].data32[c], p->frames_count * sizeof (float));
    return CLAP_PROCESS_CONTINUE;
}

const clap_plugin_t* create (const clap_plugin_factory_t*, const clap_host_t*, const char* id)
{
    // One static object answers every create call; its callbacks all succeed or do nothing, and
    // get_extension answers null, so the plug-in offers no extensions at all.
    static const clap_plugin_t plugin {
        &descriptor,
        nullptr,
        [] (const clap_plugin_t*) { return true; },
        [] (const clap_plugin_t*) {},
        [] (const clap_plugin_t*, double, uint32_t, uint32_t) { return true; },
        [] (const clap_plugin_t*) {},
        [] (const clap_plugin_t*) { return true; },
        [] (const clap_plugin_t*) {},
        [] (const clap_plugin_t*) {},
        process,
        [] (const clap_plugin_t*, const char*) -> const void* { return nullptr; },
        [] (const clap_plugin_t*) {},
    };
    // Any id other than the descriptor's yields null.
    return std::strcmp (id, descriptor.id) == 0 ? &plugin : nullptr;
}

// Reports exactly one plug-in, at index 0.
const clap_plugin_factory_t factory {
    [] (const clap_plugin_factory_t*) { return 1u; },
    [] (const clap_plugin_factory_t*, uint32_t index) { return index == 0 ? &descriptor : nullptr; },
    create,
};
} // namespace

// init succeeds for any path, and only the plug-in factory id yields a factory.
extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry {
    CLAP_VERSION_INIT,
    [] (const char*) { return true; },
    [] {},
    [] (const char* id) -> const void* { return std::strcmp (id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &factory : nullptr; },
};

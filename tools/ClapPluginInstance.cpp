/*
 * Loads a CLAP file as a JUCE AudioPluginInstance so the tools can run the plug-in like any other
 * processor. `open` loads the library and runs its entry's init. `holdsOurs` checks that the
 * factory lists one of the two editions, `chooseEdition` makes and inits plug-ins until one's main
 * input has the channel count asked for, and `load` then activates it through prepareToPlay. Every
 * Instance holds the Library through a shared_ptr, so the entry's deinit runs only after the last
 * plug-in from the file is destroyed. Blocks reach the plug-in through CLAP process calls with
 * empty event lists, and state goes through the CLAP state extension.
 */
#include "ClapPluginInstance.h"

#include "clap/ClapEditions.h"

#include <clap/entry.h>
#include <clap/ext/audio-ports.h>
#include <clap/ext/state.h>
#include <clap/plugin-factory.h>

#include <cstring>
#include <vector>

namespace clapinstance
{
namespace
{
// The file, open and initialised for as long as an instance of it lives.
struct Library
{
    // Members are destroyed after the destructor body, so deinit below runs while the library is
    // still loaded.
    juce::DynamicLibrary library;
    const clap_plugin_entry_t* entry = nullptr;
    const clap_plugin_factory_t* factory = nullptr;

    // entry is set only after init succeeded, so deinit is paired with a successful init.
    ~Library()
    {
        if (entry != nullptr)
            entry->deinit();
    }
};

std::shared_ptr<Library> open (const juce::File& file, juce::String& error)
{
    // On each failure below the shared_ptr is dropped, which unloads the library and runs deinit
    // only if entry was already set.
    auto opened = std::make_shared<Library>();
    if (! opened->library.open (file.getFullPathName()))
    {
        error = "cannot load " + file.getFullPathName();
        return nullptr;
    }
    // "clap_entry" is the symbol every CLAP file exports.
    const auto* entry = static_cast<const clap_plugin_entry_t*> (opened->library.getFunction ("clap_entry"));
    if (entry == nullptr || ! clap_version_is_compatible (entry->clap_version) ||
        ! entry->init (file.getFullPathName().toRawUTF8()))
    {
        error = file.getFullPathName() + " is not a loadable CLAP plug-in";
        return nullptr;
    }
    opened->entry = entry;
    opened->factory = static_cast<const clap_plugin_factory_t*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
    // A factory that lists no plug-in is refused like a missing one; entry is already set, so
    // deinit runs as this Library is dropped.
    if (opened->factory == nullptr || opened->factory->get_plugin_count (opened->factory) == 0)
    {
        error = file.getFullPathName() + " holds no CLAP plug-in";
        return nullptr;
    }
    return opened;
}

// The host's side: a tool asks nothing of the plug-in between blocks.
struct Host
{
    // Each plug-in gets its own Host, owned by its Instance, so the clap_host_t the plug-in keeps
    // lives as long as it does. No extensions are offered and every request is ignored.
    Host()
    {
        host.clap_version = CLAP_VERSION;
        host.host_data = this;
        host.name = "velmarind tools";
        host.vendor = "Korvel Audio";
        host.url = "";
        host.version = "1";
        host.get_extension = [] (const clap_host_t*, const char*) -> const void* { return nullptr; };
        host.request_restart = [] (const clap_host_t*) {};
        host.request_process = [] (const clap_host_t*) {};
        host.request_callback = [] (const clap_host_t*) {};
    }
    clap_host_t host {};
};

class Instance final : public juce::AudioPluginInstance
{
public:
    // The buses are fixed here: the same channel count in and out, with canonicalChannelSet giving
    // mono for 1 and stereo for 2.
    Instance (std::shared_ptr<Library> lib, std::unique_ptr<Host> h, const clap_plugin_t* p, int channels) :
        AudioPluginInstance (BusesProperties()
                                 .withInput ("Input", juce::AudioChannelSet::canonicalChannelSet (channels))
                                 .withOutput ("Output", juce::AudioChannelSet::canonicalChannelSet (channels))),
        library (std::move (lib)),
        host (std::move (h)),
        plugin (p)
    {
        // Looked up once; null when the plug-in has no state extension, and then saving gives no
        // bytes and loading does nothing.
        state = static_cast<const clap_plugin_state_t*> (plugin->get_extension (plugin, CLAP_EXT_STATE));
    }

    // Stopping and deactivating come before destroy, in the order CLAP requires.
    ~Instance() override
    {
        releaseResources();
        plugin->destroy (plugin);
    }

    void fillInPluginDescription (juce::PluginDescription& description) const override
    {
        description.name = plugin->desc->name;
        description.descriptiveName = plugin->desc->name;
        description.pluginFormatName = "CLAP";
        description.manufacturerName = plugin->desc->vendor != nullptr ? plugin->desc->vendor : "";
        description.version = plugin->desc->version != nullptr ? plugin->desc->version : "";
        description.fileOrIdentifier = plugin->desc->id;
        description.numInputChannels = getTotalNumInputChannels();
        description.numOutputChannels = getTotalNumOutputChannels();
    }

    const juce::String getName() const override { return plugin->desc->name; }

    // Only the layout the instance was built with is accepted.
    bool isBusesLayoutSupported (const BusesLayout& layout) const override
    {
        return layout.getMainInputChannels() == getTotalNumInputChannels() &&
               layout.getMainOutputChannels() == getTotalNumOutputChannels();
    }

    // A second prepare first deactivates, because CLAP activates only an inactive plug-in; inputs
    // and outputs are sized by the output count, which equals the input count by construction.
    void prepareToPlay (double sampleRate, int maximumBlock) override
    {
        releaseResources();
        const auto channels = static_cast<size_t> (getTotalNumOutputChannels());
        scratch.setSize (static_cast<int> (channels), maximumBlock);
        inputs.assign (channels, nullptr);
        outputs.assign (channels, nullptr);
        // Blocks from 1 to maximumBlock frames are allowed. If activation fails, active stays
        // false and processBlock leaves every buffer untouched.
        active = plugin->activate (plugin, sampleRate, 1, static_cast<uint32_t> (maximumBlock));
    }

    bool isActivated() const noexcept { return active; }
    const clap_plugin_t* clapPlugin() const noexcept { return plugin; }

    // Processing starts on the thread that runs the blocks, as CLAP has it; by the time
    // the tool releases the plug-in that thread has run its last block.
    void releaseResources() override
    {
        // After a failed activation there is nothing to stop or deactivate; resetting processing
        // makes the next block after a re-prepare call start_processing again.
        if (! active)
            return;
        if (processing)
            plugin->stop_processing (plugin);
        processing = false;
        plugin->deactivate (plugin);
        active = false;
    }

    using AudioPluginInstance::processBlock; // double precision: JUCE's conversion

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        const auto frames = buffer.getNumSamples();
        // Empty blocks and blocks longer than the prepared maximum are skipped, leaving the buffer
        // as it came.
        if (! active || frames == 0 || frames > scratch.getNumSamples())
            return;
        // start_processing is tried on the first block after activation, and again on each later
        // block until it succeeds.
        if (! processing && ! (processing = plugin->start_processing (plugin)))
            return buffer.clear(); // never the input passed off as gated
        // The plug-in reads its input and writes its output in buffers of their own.
        for (size_t c = 0; c < inputs.size(); ++c)
        {
            // The output is written into the JUCE buffer itself, so the input is first copied to
            // scratch and the plug-in never reads a sample it has already overwritten.
            scratch.copyFrom (static_cast<int> (c), 0, buffer, static_cast<int> (c), 0, frames);
            inputs[c] = scratch.getWritePointer (static_cast<int> (c));
            outputs[c] = buffer.getWritePointer (static_cast<int> (c));
        }
        // Only 32-bit data is offered; constant_mask and latency are zero.
        clap_audio_buffer_t in { inputs.data(), nullptr, static_cast<uint32_t> (inputs.size()), 0, 0 };
        clap_audio_buffer_t out { outputs.data(), nullptr, static_cast<uint32_t> (outputs.size()), 0, 0 };
        clap_process_t process {};
        // steadyTime is never reset, not even on reactivation: after blocks of 512 and 256 frames,
        // the third block carries 768.
        process.steady_time = steadyTime;
        process.frames_count = static_cast<uint32_t> (frames);
        process.audio_inputs = &in;
        process.audio_outputs = &out;
        process.audio_inputs_count = 1;
        process.audio_outputs_count = 1;
        // The input list is always empty, and the output list accepts and drops every event.
        process.in_events = &noEvents;
        process.out_events = &ignoredEvents;
        plugin->process (plugin, &process);
        steadyTime += frames;
    }

    void getStateInformation (juce::MemoryBlock& destination) override
    {
        // The stream appends to destination, and a failed save or a missing extension leaves it
        // empty again.
        destination.reset();
        juce::MemoryOutputStream stream (destination, false);
        // The write callback returns the byte count on success and -1 on failure, as clap_ostream
        // expects.
        clap_ostream_t out { &stream,
                             [] (const clap_ostream_t* s, const void* data, uint64_t size) -> int64_t
                             {
                                 auto& to = *static_cast<juce::MemoryOutputStream*> (s->ctx);
                                 return to.write (data, static_cast<size_t> (size)) ? static_cast<int64_t> (size) : -1;
                             } };
        if (state == nullptr || ! state->save (plugin, &out))
            destination.reset();
    }

    void setStateInformation (const void* data, int size) override
    {
        juce::MemoryInputStream stream (data, static_cast<size_t> (size), false);
        // Each read returns the bytes actually read, 0 at the end of the data. The load result is
        // not checked.
        clap_istream_t in { &stream, [] (const clap_istream_t* s, void* buffer, uint64_t bytes) -> int64_t {
                               return static_cast<juce::MemoryInputStream*> (s->ctx)->read (buffer, static_cast<int> (bytes));
                           } };
        if (state != nullptr)
            state->load (plugin, &in);
    }

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

private:
    // library and host are destroyed after the destructor body has destroyed the plug-in, so the
    // plug-in outlives neither its host struct nor the loaded code.
    std::shared_ptr<Library> library;
    std::unique_ptr<Host> host;
    const clap_plugin_t* plugin;
    const clap_plugin_state_t* state = nullptr;
    bool active = false, processing = false;
    int64_t steadyTime = 0;
    juce::AudioBuffer<float> scratch;
    std::vector<float*> inputs, outputs;
    // size always answers 0, so get is never needed.
    clap_input_events_t noEvents { nullptr, [] (const clap_input_events_t*) -> uint32_t { return 0; },
                                   [] (const clap_input_events_t*, uint32_t) -> const clap_event_header_t* { return nullptr; } };
    clap_output_events_t ignoredEvents { nullptr, [] (const clap_output_events_t*, const clap_event_header_t*) { return true; } };
};

// The channel count of a made and initialised plug-in's main input, or 0.
int mainInputChannels (const clap_plugin_t* plugin)
{
    // The main input is taken to be input port 0; a plug-in without the extension or without
    // inputs counts as 0 channels.
    const auto* ports = static_cast<const clap_plugin_audio_ports_t*> (plugin->get_extension (plugin, CLAP_EXT_AUDIO_PORTS));
    clap_audio_port_info_t port {};
    if (ports == nullptr || ports->count (plugin, true) == 0 || ! ports->get (plugin, 0, true, &port))
        return 0;
    return static_cast<int> (port.channel_count);
}

// Matches only the ids of the two editions, so other plug-ins in the same file are ignored.
bool isOurs (const clap_plugin_descriptor_t* descriptor)
{
    return descriptor != nullptr && descriptor->id != nullptr &&
           (std::strcmp (descriptor->id, clapeditions::stereo.id) == 0 ||
            std::strcmp (descriptor->id, clapeditions::mono.id) == 0);
}

// Returns the first edition whose main input has the channels asked for, else the first one made.
// Asking for 1 with stereo listed first, stereo is made and kept, mono matches and is returned,
// and the kept stereo instance is destroyed on return.
std::unique_ptr<Instance> chooseEdition (const std::shared_ptr<Library>& library, int channels)
{
    const auto* factory = library->factory;
    const auto count = factory->get_plugin_count (factory);
    std::unique_ptr<Instance> first;
    for (uint32_t i = 0; i < count; ++i)
    {
        const auto* descriptor = factory->get_plugin_descriptor (factory, i);
        if (! isOurs (descriptor))
            continue;
        auto host = std::make_unique<Host>();
        const auto* plugin = descriptor != nullptr ? factory->create_plugin (factory, &host->host, descriptor->id) : nullptr;
        if (plugin == nullptr)
            continue;
        // A failed init counts as 0 channels, and such a plug-in is destroyed here because no
        // Instance owns it yet.
        const auto ports = plugin->init (plugin) ? mainInputChannels (plugin) : 0;
        if (ports == 0)
        {
            plugin->destroy (plugin);
            continue;
        }
        // From here the Instance owns the plug-in and its host; an unmatched one that is not kept
        // as the first is destroyed at the end of this iteration.
        auto instance = std::make_unique<Instance> (library, std::move (host), plugin, ports);
        if (ports == channels)
            return instance;
        if (first == nullptr)
            first = std::move (instance);
    }
    return first;
}

// Reads only descriptors, so no plug-in is made just to check the file.
bool holdsOurs (const clap_plugin_factory_t& factory)
{
    for (uint32_t i = 0, count = factory.get_plugin_count (&factory); i < count; ++i)
        if (isOurs (factory.get_plugin_descriptor (&factory, i)))
            return true;
    return false;
}
} // namespace

// Each failure sets error and returns null; an instance that would not activate is destroyed
// before returning.
std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& file, int channels, double sampleRate, int blockSize,
                                                 juce::String& error)
{
    auto library = open (file, error);
    if (library == nullptr)
        return nullptr;
    if (! holdsOurs (*library->factory))
    {
        error = file.getFullPathName() + " is not the Velmarind Noisegate's CLAP file";
        return nullptr;
    }
    auto instance = chooseEdition (library, channels);
    if (instance == nullptr)
    {
        error = "no plug-in in " + file.getFullPathName() + " could be made";
        return nullptr;
    }
    instance->prepareToPlay (sampleRate, blockSize);
    if (! instance->isActivated())
    {
        error = "the plug-in in " + file.getFullPathName() + " could not be activated";
        return nullptr;
    }
    return instance;
}
// Gives null for instances not made by load; the pointer is valid only while the instance lives.
const clap_plugin_t* pluginOf (juce::AudioPluginInstance& instance)
{
    const auto* ours = dynamic_cast<const Instance*> (&instance);
    return ours != nullptr ? ours->clapPlugin() : nullptr;
}
} // namespace clapinstance

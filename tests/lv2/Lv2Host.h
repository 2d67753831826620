#pragma once

// A small LV2 host on Debian's lilv, as Ardour or Carla would load the pedal: it finds
// the bundle through LV2_PATH, offers the plug-in a URID map, options with the block
// length bounds and bounded block length (or, like the simplest hosts, nothing),
// connects every port and runs it. It links no JUCE, so the lilv it tests is the
// system's.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <stdexcept>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <ostream>
#include <regex>
#include <string>
#include <unordered_map>
#include <vector>

namespace lv2host
{
// The build's bundle, or the one named by VELMARIND_TEST_LV2_BUNDLE (the package test
// runs these tests on the bundle its package installs).
inline std::string bundlePath()
{
    const auto* chosen = std::getenv ("VELMARIND_TEST_LV2_BUNDLE");
    return chosen != nullptr ? chosen : VELMARIND_LV2_BUNDLE;
}
inline std::string pluginUri() { return VELMARIND_LV2_URI; }

// Every URI gets a number for the life of the host, as LV2 requires.
class UridMap
{
public:
    UridMap()
    {
        map.handle = this;
        map.map = [] (LV2_URID_Map_Handle handle, const char* uri) { return static_cast<UridMap*> (handle)->toUrid (uri); };
        unmap.handle = this;
        unmap.unmap = [] (LV2_URID_Unmap_Handle handle, LV2_URID urid) { return static_cast<UridMap*> (handle)->toUri (urid); };
    }

    LV2_URID toUrid (const char* uri)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto [it, added] = ids.try_emplace (uri, static_cast<LV2_URID> (uris.size() + 1));
        if (added)
            uris.push_back (std::make_unique<std::string> (uri));
        return it->second;
    }

    const char* toUri (LV2_URID urid)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return urid >= 1 && urid <= uris.size() ? uris[urid - 1]->c_str() : nullptr;
    }

    LV2_URID_Map map {};
    LV2_URID_Unmap unmap {};

private:
    std::mutex mutex;
    std::unordered_map<std::string, LV2_URID> ids;
    std::vector<std::unique_ptr<std::string>> uris;
};

// A lilv world that sees a private copy of the bundle, plus the system's LV2
// specifications (for class names), through LV2_PATH.
class World
{
public:
    World()
    {
        namespace fs = std::filesystem;
        folder =
            fs::temp_directory_path() / ("velmarind-lv2-" + std::to_string (::getpid()) + "-" + std::to_string (counter()++));
        fs::create_directories (folder);
        const auto bundle = fs::path (bundlePath());
        fs::copy (bundle, folder / bundle.filename(), fs::copy_options::recursive);
        ::setenv ("LV2_PATH", (folder.string() + ":/usr/lib/lv2").c_str(), 1);

        world = lilv_world_new();
        lilv_world_load_all (world);
        plugin = pluginFor (pluginUri());
    }

    const LilvPlugin* pluginFor (const std::string& uri) const
    {
        LilvNode* node = lilv_new_uri (world, uri.c_str());
        const auto* found = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), node);
        lilv_node_free (node);
        return found;
    }

    ~World()
    {
        lilv_world_free (world);
        std::error_code ignored;
        std::filesystem::remove_all (folder, ignored);
    }

    World (const World&) = delete;
    World& operator= (const World&) = delete;

    std::filesystem::path copiedBundle() const { return folder / std::filesystem::path (bundlePath()).filename(); }

    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr; // the stereo edition
    UridMap urids;

private:
    static int& counter()
    {
        static int next = 0;
        return next;
    }

    std::filesystem::path folder;
};

// A lilv-owned string, freed when it goes.
struct LilvString
{
    explicit LilvString (char* s) : text (s) {}
    ~LilvString() { lilv_free (text); }
    LilvString (const LilvString&) = delete;
    LilvString& operator= (const LilvString&) = delete;
    std::string str() const { return text != nullptr ? text : ""; }
    char* text;
};

// The two editions in the bundle.
struct Edition
{
    std::string uri;
    int channels;
};
// Test names and messages show an edition by its URI.
inline void PrintTo (const Edition& edition, std::ostream* os) { *os << edition.uri; }

inline Edition stereoEdition() { return { pluginUri(), 2 }; }
inline Edition monoEdition() { return { pluginUri() + "-mono", 1 }; }

// What the host offers the plug-in: everything Ardour or Carla would, or nothing at all
// (as the simplest hosts do).
enum class HostFeatures
{
    all,
    none
};

// One running instance with every port connected, the control ports to the members
// threshold, on and enabled.
class Instance
{
public:
    Instance (World& w, const Edition& e, double sampleRate, int maxBlock, HostFeatures offered = HostFeatures::all) :
        world (w),
        edition (e),
        maxBlockLength (maxBlock)
    {
        auto& urids = world.urids;
        const auto intType = urids.toUrid (LV2_ATOM__Int);
        options = {
            { LV2_OPTIONS_INSTANCE, 0, urids.toUrid (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &minBlockLength },
            { LV2_OPTIONS_INSTANCE, 0, urids.toUrid (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &maxBlockLength },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr }
        };
        featureList = { { LV2_URID__map, &urids.map },
                        { LV2_URID__unmap, &urids.unmap },
                        { LV2_OPTIONS__options, options.data() },
                        { LV2_BUF_SIZE__boundedBlockLength, nullptr } };
        if (offered == HostFeatures::all)
            for (auto& feature : featureList)
                features.push_back (&feature);
        features.push_back (nullptr);

        plugin = world.pluginFor (edition.uri);
        if (plugin == nullptr)
            return;
        instance = lilv_plugin_instantiate (plugin, sampleRate, features.data());
        if (instance == nullptr)
            return;

        inputs.assign (static_cast<size_t> (edition.channels), std::vector<float> (static_cast<size_t> (maxBlock), 0.0f));
        outputs = inputs;
        connectAll();
        lilv_instance_activate (instance);
    }

    ~Instance()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    bool isValid() const { return instance != nullptr; }
    LilvInstance* handle() const { return instance; }
    int channels() const { return edition.channels; }

    // Runs one block of n samples from in into out, a pointer per channel.
    void run (const std::vector<const float*>& in, const std::vector<float*>& out, int n)
    {
        if (n > maxBlockLength)
            throw std::length_error ("a block longer than the host's buffers");
        for (size_t c = 0; c < inputs.size(); ++c)
            std::copy (in[c], in[c] + n, inputs[c].begin());
        lilv_instance_run (instance, static_cast<uint32_t> (n));
        for (size_t c = 0; c < outputs.size(); ++c)
            std::copy (outputs[c].begin(), outputs[c].begin() + n, out[c]);
    }

    // The port's index in this edition (as lilv reads it from the Turtle).
    uint32_t portIndex (const char* symbol) const
    {
        LilvNode* node = lilv_new_string (world.world, symbol);
        const auto* port = lilv_plugin_get_port_by_symbol (plugin, node);
        lilv_node_free (node);
        return port != nullptr ? lilv_port_get_index (plugin, port) : UINT32_MAX;
    }

    void connect (const char* symbol, void* data) { lilv_instance_connect_port (instance, portIndex (symbol), data); }

    float threshold = -42.05f;
    float on = 1.0f;
    float enabled = 1.0f;

    // The plug-in's state as lilv saves it into a session, as Turtle.
    std::string saveState()
    {
        auto* state = lilv_state_new_from_instance (plugin, instance, &world.urids.map, nullptr, nullptr, nullptr, nullptr,
                                                    portValue, this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features.data());
        if (state == nullptr)
            return {};
        LilvString text (lilv_state_to_string (world.world, &world.urids.map, &world.urids.unmap, state,
                                               "urn:velmarind:session-state", nullptr));
        lilv_state_free (state);
        return text.str();
    }

    // Restores a session's Turtle (the plug-in's state, then the port values it holds,
    // unless the host writes its ports itself, as Ardour does); false when lilv cannot
    // read it at all.
    enum class Ports
    {
        fromTheState,
        leftToTheHost
    };
    bool restoreState (const std::string& turtle, Ports ports = Ports::fromTheState)
    {
        auto* state = lilv_state_new_from_string (world.world, &world.urids.map, turtle.c_str());
        if (state == nullptr)
            return false;
        lilv_state_restore (state, instance, ports == Ports::fromTheState ? setPortValue : nullptr, this, 0, features.data());
        lilv_state_free (state);
        return true;
    }

    // The text the plug-in's save() stores, asked for directly as a host's saving thread
    // does (lilv also reads the port values, which this leaves to the audio thread).
    std::string saveText()
    {
        struct Saved
        {
            uint32_t key;
            std::string text;
        } saved { world.urids.toUrid ((pluginUri() + ":StateString").c_str()), {} };
        const auto store = [] (LV2_State_Handle handle, uint32_t key, const void* value, size_t size, uint32_t, uint32_t)
        {
            auto& to = *static_cast<Saved*> (handle);
            if (key == to.key)
                to.text.assign (static_cast<const char*> (value), ::strnlen (static_cast<const char*> (value), size));
            return LV2_STATE_SUCCESS;
        };
        const auto* state =
            static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
        return state->save (lilv_instance_get_handle (instance), store, &saved, LV2_STATE_IS_POD, features.data()) ==
                       LV2_STATE_SUCCESS
                   ? saved.text
                   : std::string {};
    }

    // Hands the plug-in's restore() exactly these bytes as its saved text, of the given
    // type, in a block of their own (so a read past them is caught), as a host reading
    // a damaged session would.
    LV2_State_Status restoreText (const std::string& bytes, uint32_t type)
    {
        struct Retrieved
        {
            std::unique_ptr<char[]> data;
            size_t size;
            uint32_t type;
        };
        Retrieved retrieved { std::make_unique<char[]> (bytes.size()), bytes.size(), type };
        std::memcpy (retrieved.data.get(), bytes.data(), bytes.size());
        const auto retrieve = [] (LV2_State_Handle handle, uint32_t, size_t* size, uint32_t* valueType, uint32_t* flags)
        {
            auto* me = static_cast<Retrieved*> (handle);
            *size = me->size;
            *valueType = me->type;
            *flags = LV2_STATE_IS_POD;
            return static_cast<const void*> (me->data.get());
        };
        const auto* state =
            static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
        return state->restore (lilv_instance_get_handle (instance), retrieve, &retrieved, 0, features.data());
    }

    const LV2_Feature* const* featureArray() const { return features.data(); }

private:
    void connectAll()
    {
        for (int c = 0; c < edition.channels; ++c)
        {
            const auto n = std::to_string (c + 1);
            connect (("audio_in_" + n).c_str(), inputs[static_cast<size_t> (c)].data());
            connect (("audio_out_" + n).c_str(), outputs[static_cast<size_t> (c)].data());
        }
        connect ("threshold", &threshold);
        connect ("on", &on);
        connect ("enabled", &enabled);
    }

    float* controlNamed (const std::string& symbol)
    {
        return symbol == "threshold" ? &threshold : symbol == "on" ? &on : symbol == "enabled" ? &enabled : nullptr;
    }

    static const void* portValue (const char* symbol, void* self, uint32_t* size, uint32_t* type)
    {
        auto* me = static_cast<Instance*> (self);
        *size = sizeof (float);
        *type = me->world.urids.toUrid (LV2_ATOM__Float);
        return me->controlNamed (symbol);
    }

    static void setPortValue (const char* symbol, void* self, const void* value, uint32_t size, uint32_t type)
    {
        auto* me = static_cast<Instance*> (self);
        if (size != sizeof (float) || type != me->world.urids.toUrid (LV2_ATOM__Float))
            return;
        if (auto* port = me->controlNamed (symbol))
            std::memcpy (port, value, sizeof (float));
    }

    World& world;
    Edition edition;
    const LilvPlugin* plugin = nullptr;
    int32_t minBlockLength = 0;
    int32_t maxBlockLength;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> featureList;
    std::vector<const LV2_Feature*> features;
    LilvInstance* instance = nullptr;
    std::vector<std::vector<float>> inputs, outputs;
};

using Bytes = std::vector<unsigned char>;

// The bytes a saved text holds, in JUCE's own base64 flavour: a decimal size, a dot,
// then the data in its own alphabet.
inline Bytes bytesOfText (const std::string& text)
{
    const auto dot = text.find ('.');
    if (dot == std::string::npos)
        return {};
    const auto size = std::stoul (text.substr (0, dot));
    static const std::string alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    Bytes bytes (size, 0);
    size_t bit = 0;
    for (const auto ch : text.substr (dot + 1))
    {
        const auto value = alphabet.find (ch);
        for (int b = 0; b < 6 && bit < size * 8; ++b, ++bit)
            if (value & (1u << b))
                bytes[bit / 8] |= static_cast<unsigned char> (1u << (bit % 8));
    }
    return bytes;
}

// The processor's saved bytes inside a lilv session state (base64 in the StateString).
inline Bytes savedBytes (const std::string& turtle)
{
    static const std::regex stateString ("StateString>\\s+\"([A-Za-z0-9+/=.]*)\"");
    std::smatch match;
    return std::regex_search (turtle, match, stateString) ? bytesOfText (match[1].str()) : Bytes {};
}

// The text the plug-in saves for the given bytes.
inline std::string stateText (const Bytes& bytes)
{
    static const std::string alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    std::string text = std::to_string (bytes.size()) + ".";
    for (size_t bit = 0; bit < bytes.size() * 8; bit += 6)
    {
        unsigned value = 0;
        for (size_t b = 0; b < 6 && bit + b < bytes.size() * 8; ++b)
            value |= ((bytes[(bit + b) / 8] >> ((bit + b) % 8)) & 1u) << b;
        text += alphabet[value];
    }
    return text;
}

// A session state holding the given bytes, written the way the plug-in writes them.
inline std::string withSavedBytes (const std::string& turtle, const Bytes& bytes)
{
    return std::regex_replace (turtle, std::regex ("(StateString>\\s+)\"[^\"]*\""), "$1\"" + stateText (bytes) + "\"");
}

// A session state as the first edition saved it: the bytes alone, without the mark that
// the ports hold the settings.
inline std::string withoutPortsHoldMark (const std::string& turtle)
{
    return std::regex_replace (turtle, std::regex ("\\s*;\\s*<[^>]*:PortsHoldSettings>\\s*(true|false)"), "");
}

inline Bytes stateBytes (float thresholdDb, bool on)
{
    Bytes bytes (8);
    const float values[] = { thresholdDb, on ? 1.0f : 0.0f };
    std::memcpy (bytes.data(), values, sizeof values); // the machine is little-endian, like the format
    return bytes;
}

} // namespace lv2host

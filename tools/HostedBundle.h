#pragma once

// Loads a Velmarind Noisegate bundle, VST3 or LV2, through JUCE's plug-in hosting,
// exactly as a host does, or a CLAP file through our own CLAP hosting: shared by our
// command-line tools.

#include <juce_audio_processors/juce_audio_processors.h>

#if VELMARIND_HOSTS_CLAP
#include "ClapPluginInstance.h"
#endif

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <map>
#include <memory>

namespace hostedbundle
{
inline bool isLv2Bundle (const juce::File& bundle) { return bundle.hasFileExtension ("lv2"); }

// An LV2 host loads one copy of a plug-in per URI, the first it finds in its standard
// folders, and JUCE's LV2 hosting reads those folders before any bundle it is given:
// another installed copy of the bundle would be run instead of the one asked for.
inline juce::File shadowingCopyOf (const juce::File& bundle)
{
    for (const auto* folder : { "~/.lv2", "/usr/lib/lv2", "/usr/local/lib/lv2", "/usr/lib64/lv2", "/usr/local/lib64/lv2" })
    {
        const auto installed = juce::File (folder).getChildFile (bundle.getFileName()); // JUCE expands "~"
        if (installed.isDirectory() && installed.getLinkedTarget() != bundle.getLinkedTarget())
            return installed;
    }
    return {};
}

// Sends what is written to stderr nowhere while it exists (when asked to).
class ScopedSilentStderr
{
public:
    explicit ScopedSilentStderr (bool silence)
    {
        if (! silence)
            return;
        std::fflush (stderr);
        saved = ::dup (2);
#ifdef _WIN32
        const auto devNull = ::open ("NUL", O_WRONLY);
#else
        const auto devNull = ::open ("/dev/null", O_WRONLY | O_CLOEXEC);
#endif
        if (devNull >= 0)
        {
            ::dup2 (devNull, 2);
            ::close (devNull);
        }
    }

    ~ScopedSilentStderr()
    {
        if (saved < 0)
            return;
        std::fflush (stderr);
        ::dup2 (saved, 2);
        ::close (saved);
    }

    ScopedSilentStderr (const ScopedSilentStderr&) = delete;
    ScopedSilentStderr& operator= (const ScopedSilentStderr&) = delete;

private:
    int saved = -1;
};

struct Loaded
{
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::PluginDescription description;
    juce::String error; // why plugin is null
};

// Call on the message thread. A bundle holding several plug-ins (the LV2 bundle's stereo
// and mono editions) gives the one with the channel count asked for, else its first.
inline Loaded load (const juce::File& bundle, double sampleRate, int blockSize, int channels = 2)
{
    if (! bundle.exists())
        return { nullptr, {}, "no plug-in bundle at " + bundle.getFullPathName() };

#if VELMARIND_HOSTS_CLAP
    if (clapinstance::isClapFile (bundle))
    {
        juce::String error;
        auto plugin = clapinstance::load (bundle, channels, sampleRate, blockSize, error);
        if (plugin == nullptr)
            return { nullptr, {}, error };
        const auto description = plugin->getPluginDescription();
        return { std::move (plugin), description, {} };
    }
#endif

    std::unique_ptr<juce::AudioPluginFormat> format;
    if (isLv2Bundle (bundle))
    {
#if JUCE_PLUGINHOST_LV2
        if (const auto installed = shadowingCopyOf (bundle); installed != juce::File())
            return { nullptr,
                     {},
                     "another copy of this LV2 plug-in is installed at " + installed.getFullPathName() +
                         " and LV2 hosts load that one first; pass --plugin with that path, or remove it" };
        format = std::make_unique<juce::LV2PluginFormat>();
#else
        return { nullptr, {}, "this build does not host LV2 plug-ins" };
#endif
    }
    else
        format = std::make_unique<juce::VST3PluginFormat>();

    // Scanning a bundle costs more than creating an instance; a program that loads the
    // same bundle again (a batch of files) scans it once.
    static std::map<juce::String, juce::OwnedArray<juce::PluginDescription>> scanned;
    auto found = scanned.find (bundle.getFullPathName());
    if (found == scanned.end())
    {
        juce::OwnedArray<juce::PluginDescription> types;
        {
            // JUCE's LV2 hosting first tries the path as a plug-in URI, and its lilv
            // prints an error about that on stderr, for a bundle it then loads fine.
            const ScopedSilentStderr quietLilv (isLv2Bundle (bundle));
            format->findAllTypesForFile (types, bundle.getFullPathName());
        }
        if (types.isEmpty())
            return { nullptr, {}, bundle.getFullPathName() + " is not a loadable " + format->getName() + " plug-in" };
        found = scanned.emplace (bundle.getFullPathName(), std::move (types)).first;
    }

    const auto& candidates = found->second;
    const auto* chosen = candidates.getFirst();
    for (const auto* candidate : candidates)
        if (candidate->numInputChannels == channels)
        {
            chosen = candidate;
            break;
        }

    juce::String error;
    auto plugin = format->createInstanceFromDescription (*chosen, sampleRate, blockSize, error);
    if (plugin == nullptr)
        return { nullptr, *chosen, "the plug-in could not be created: " + error };
    return { std::move (plugin), *chosen, {} };
}
} // namespace hostedbundle

// What the built plug-in binaries show the system: the libraries they load and the
// symbols a host can find in them.

#include "HostedPlugin.h"

#include <gtest/gtest.h>

namespace
{
juce::String binaryOf (const juce::String& bundle, const juce::String& format)
{
    const juce::File folder (bundle);
    return format == "VST3"
               ? folder.getChildFile ("Contents/" VELMARIND_VST3_BINARY_FOLDER "/" + folder.getFileNameWithoutExtension() + ".so")
                     .getFullPathName()
               : folder.getChildFile ("velmarind_noisegate.so").getFullPathName();
}

juce::String lv2BundlePath()
{
    const auto* chosen = std::getenv ("VELMARIND_TEST_LV2_BUNDLE");
    return chosen != nullptr ? juce::String (chosen) : juce::String (VELMARIND_LV2_BUNDLE);
}

// The plug-in binaries of every format this build makes.
juce::StringArray pluginBinaries()
{
    juce::StringArray binaries { binaryOf (hosted::bundlePath(), "VST3"), binaryOf (lv2BundlePath(), "LV2") };
#ifdef VELMARIND_CLAP_FILE
    const auto* chosen = std::getenv ("VELMARIND_TEST_CLAP_FILE");
    binaries.add (chosen != nullptr ? juce::String (chosen) : juce::String (VELMARIND_CLAP_FILE));
#endif
    return binaries;
}

juce::StringArray linesFrom (const juce::StringArray& command)
{
    juce::ChildProcess process;
    if (! process.start (command))
        return { command[0] + " could not be run" };
    return juce::StringArray::fromLines (process.readAllProcessOutput().trim());
}

// The libraries a binary asks the dynamic loader for (its NEEDED entries).
juce::StringArray neededLibraries (const juce::String& binary)
{
    juce::StringArray needed;
    for (const auto& line : linesFrom ({ "readelf", "-d", binary }))
        if (line.contains ("(NEEDED)"))
            needed.add (line.fromFirstOccurrenceOf ("[", false, false).upToLastOccurrenceOf ("]", false, false));
    return needed;
}

juce::StringArray exportedSymbols (const juce::String& binary)
{
    auto symbols = linesFrom ({ "nm", "-D", "--defined-only", "--format=just-symbols", binary });
    symbols.sort (false);
    return symbols;
}
} // namespace

// Our code and the JUCE, SDK and lilv code compiled in stay private: nothing can clash
// with a host's own copies of them.
TEST (PluginBinaries, ExportOnlyTheirFormatsEntryPoints)
{
    EXPECT_EQ (exportedSymbols (binaryOf (hosted::bundlePath(), "VST3")),
               (juce::StringArray { "GetPluginFactory", "ModuleEntry", "ModuleExit" }));
    EXPECT_EQ (exportedSymbols (binaryOf (lv2BundlePath(), "LV2")), (juce::StringArray { "lv2_descriptor", "lv2ui_descriptor" }));
#ifdef VELMARIND_CLAP_FILE
    EXPECT_EQ (exportedSymbols (pluginBinaries()[2]), (juce::StringArray { "clap_entry" }));
#endif
}

// A gate with a picture editor needs no audio codecs, audio devices, network or
// toolkit: the plug-ins load none of them into a host.
TEST (PluginBinaries, LoadNoCodecsDevicesOrToolkits)
{
    for (const auto& binary : pluginBinaries())
    {
        const auto needed = neededLibraries (binary);
        ASSERT_TRUE (needed.contains ("libc.so.6")) << binary << ": " << needed.joinIntoString (" ");
        for (const auto* unwanted : { "FLAC", "ogg", "vorbis", "asound", "jack", "curl", "gtk", "gdk", "webkit" })
            for (const auto& library : needed)
                EXPECT_FALSE (library.containsIgnoreCase (unwanted)) << binary << " needs " << library;
    }
}

// What the built plug-in binaries show the system: the symbols a host can find in them.

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace
{
juce::String binaryOf (const juce::String& bundle, const juce::String& format)
{
    const juce::File folder (bundle);
    return format == "VST3"
               ? folder.getChildFile ("Contents/x86_64-linux/" + folder.getFileNameWithoutExtension() + ".so").getFullPathName()
               : folder.getChildFile ("lib" + folder.getFileNameWithoutExtension() + ".so").getFullPathName();
}

juce::StringArray exportedSymbols (const juce::String& binary)
{
    juce::ChildProcess nm;
    if (! nm.start (juce::StringArray { "nm", "-D", "--defined-only", "--format=just-symbols", binary }))
        return { "nm could not be run" };
    auto symbols = juce::StringArray::fromLines (nm.readAllProcessOutput().trim());
    symbols.sort (false);
    return symbols;
}
} // namespace

// Our code and the JUCE, SDK and lilv code compiled in stay private: nothing can clash
// with a host's own copies of them.
TEST (PluginBinaries, ExportOnlyTheirFormatsEntryPoints)
{
    EXPECT_EQ (exportedSymbols (binaryOf (VELMARIND_VST3_BUNDLE, "VST3")),
               (juce::StringArray { "GetPluginFactory", "ModuleEntry", "ModuleExit" }));
    EXPECT_EQ (exportedSymbols (binaryOf (VELMARIND_LV2_BUNDLE, "LV2")),
               (juce::StringArray { "lv2_descriptor", "lv2ui_descriptor" }));
}

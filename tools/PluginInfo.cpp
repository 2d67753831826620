// Loads a Velmarind Noisegate bundle (VST3 or LV2) as a host does and prints what the
// host sees, then gates a quiet and a loud test tone through it.

#include "HostedBundle.h"

#include <cmath>
#include <iostream>

namespace
{
// Drives a sine of the given peak amplitude through the plug-in for 94 blocks. It returns the
// output-to-input RMS ratio of channel 0 in the last block only, after the gate has had the
// earlier blocks to open or close. A fully closed gate gives 0.
float gainThroughPlugin (juce::AudioPluginInstance& plugin, float amplitude)
{
    plugin.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    float inputRms = 0.0f, outputRms = 0.0f;

    for (int block = 0; block < 94; ++block) // about one second
    {
        // The phase index runs on across blocks (block * 512 + i), so the tone has no jump at
        // block edges.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (c, i, amplitude * std::sin (0.0576f * static_cast<float> (block * 512 + i)));
        // The input level is taken before processBlock overwrites the same buffer in place.
        inputRms = buffer.getRMSLevel (0, 0, 512);
        plugin.processBlock (buffer, midi);
        outputRms = buffer.getRMSLevel (0, 0, 512);
    }
    // Paired with prepareToPlay above, so main can call this once per tone.
    plugin.releaseResources();
    return outputRms / inputRms;
}

// Lists which matching in and out layouts, mono and stereo, the plug-in accepts, such as "mono ->
// mono, stereo -> stereo". It returns an empty string if it accepts neither.
juce::String acceptedLayouts (juce::AudioPluginInstance& plugin)
{
    using Set = juce::AudioChannelSet;
    juce::StringArray accepted;
    for (const auto& [name, set] : { std::pair { "mono", Set::mono() }, std::pair { "stereo", Set::stereo() } })
        if (plugin.setBusesLayout ({ { set }, { set } }))
            accepted.add (juce::String (name) + " -> " + name);
    // Leaves the plug-in on stereo in and out, whatever was tried last, because gainThroughPlugin
    // feeds it a two-channel buffer.
    plugin.setBusesLayout ({ { Set::stereo() }, { Set::stereo() } });
    return accepted.joinIntoString (", ");
}
} // namespace

int main (int argc, char** argv)
{
    // Exit codes are 2 for wrong usage, 1 when the bundle fails to load and 0 otherwise.
    if (argc != 2)
    {
        std::cerr << "usage: velmarind-info BUNDLE.vst3|BUNDLE.lv2\n";
        return 2;
    }

    // JUCE's runtime must be up before the bundle is loaded, and it stays up until main returns.
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    auto loaded = hostedbundle::load (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]), 48000.0, 512);
    if (loaded.plugin == nullptr)
    {
        std::cerr << "error: " << loaded.error << "\n";
        return 1;
    }
    auto& plugin = loaded.plugin;

    const auto& d = loaded.description;
    std::cout << "Loaded the " << d.pluginFormatName << " " << d.name << (d.version.isEmpty() ? "" : " " + d.version) << " by "
              << d.manufacturerName << " (" << d.category << ")\n"
              << "  parameters: ";
    for (auto* parameter : plugin->getParameters())
        std::cout << parameter->getName (64) << " ";
    std::cout << "\n  layouts:    " << acceptedLayouts (*plugin) << "\n";

    for (const auto amplitude : { 0.001f, 0.5f })
    {
        // The -200 dB floor turns a ratio of 0 into a finite number. Amplitude 0.001 prints as
        // -60.0 dBFS. A ratio of 0.1 gives -20 dB and "is turned down by 20.0 dB", while anything
        // above -0.05 dB counts as unchanged.
        const auto gainDb = juce::Decibels::gainToDecibels (gainThroughPlugin (*plugin, amplitude), -200.0f);
        std::cout << "  a tone at " << juce::String (juce::Decibels::gainToDecibels (amplitude), 1) << " dBFS "
                  << (gainDb > -0.05f ? juce::String ("passes unchanged")
                                      : "is turned down by " + juce::String (-gainDb, 1) + " dB")
                  << "\n";
    }
    return 0;
}

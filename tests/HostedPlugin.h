#pragma once

// Loads the built VST3 bundle the way a DAW does, through JUCE's VST3 hosting.

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
#include <memory>

namespace hosted
{
// The build's bundle, or the one named by VELMARIND_TEST_VST3_BUNDLE (the package
// test runs these tests on the bundle its package installs).
inline juce::String bundlePath()
{
    const auto* chosen = std::getenv ("VELMARIND_TEST_VST3_BUNDLE");
    return chosen != nullptr ? juce::String (chosen) : juce::String (VELMARIND_VST3_BUNDLE);
}

inline std::unique_ptr<juce::PluginDescription> describeBundle()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundlePath());
    return types.size() == 1 ? std::make_unique<juce::PluginDescription> (*types[0]) : nullptr;
}

inline std::unique_ptr<juce::AudioPluginInstance> loadBundle (double sampleRate = 48000.0, int blockSize = 512)
{
    const auto description = describeBundle();
    if (description == nullptr)
        return nullptr;

    juce::VST3PluginFormat format;
    juce::String error;
    return format.createInstanceFromDescription (*description, sampleRate, blockSize, error);
}

// The component state a VST3 host stores, taken out of JUCE's host-side wrapper.
inline juce::MemoryBlock componentState (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock hostBlob;
    instance.getStateInformation (hostBlob);
    juce::MemoryBlock state;
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (hostBlob.getData(), static_cast<int> (hostBlob.getSize())))
        if (const auto* component = xml->getChildByName ("IComponent"))
            state.fromBase64Encoding (component->getAllSubText());
    return state;
}

inline void setComponentState (juce::AudioPluginInstance& instance, const juce::MemoryBlock& state)
{
    juce::XmlElement xml ("VST3PluginState");
    xml.createNewChildElement ("IComponent")->addTextElement (state.toBase64Encoding());
    juce::MemoryBlock hostBlob;
    juce::AudioProcessor::copyXmlToBinary (xml, hostBlob);
    instance.setStateInformation (hostBlob.getData(), static_cast<int> (hostBlob.getSize()));
}
} // namespace hosted

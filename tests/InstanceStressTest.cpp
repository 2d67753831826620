// Hosts create and destroy many instances, prepared or not; none may leave anything
// behind.

#include "HostedPlugin.h"
#include "MemoryUse.h"

#include <gtest/gtest.h>

namespace
{

void useBriefly (juce::AudioPluginInstance& instance, int index)
{
    if (index % 3 == 0)
        return; // never prepared, as a host's compatibility probe leaves it

    instance.prepareToPlay (index % 2 == 0 ? 44100.0 : 96000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    buffer.setSample (0, 10, 0.5f);
    juce::MidiBuffer midi;
    instance.processBlock (buffer, midi);
    juce::MemoryBlock state;
    instance.getStateInformation (state);
    instance.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    instance.releaseResources();
}
} // namespace

TEST (InstanceStress, FiveHundredInstancesComeAndGoWithoutGrowth)
{
    const auto description = hosted::describeBundle();
    ASSERT_NE (description, nullptr);
    juce::VST3PluginFormat format;

    auto cycle = [&] (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            juce::String error;
            auto instance = format.createInstanceFromDescription (*description, 48000.0, 256, error);
            ASSERT_NE (instance, nullptr) << error;
            useBriefly (*instance, i);
        }
    };

    cycle (30); // warm-up: the bundle, JUCE's singletons and allocator pools settle
    const auto before = memoryuse::residentKilobytes();
    cycle (500);
    EXPECT_LT (memoryuse::growthSince (before), 4 * 1024) << "kB grown over 500 instances";
}

// libFuzzer target: arbitrary bytes handed to setStateInformation the ways hosts do
// (and shouldn't), then a save, a processed block, and the panel's reading of the
// restored state. Any broken promise aborts.

#include "PluginEditor.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
void require (bool promiseKept)
{
    if (! promiseKept)
        std::abort();
}

std::uint32_t littleEndianBits (const std::uint8_t* bytes)
{
    return static_cast<std::uint32_t> (bytes[0]) | static_cast<std::uint32_t> (bytes[1]) << 8 |
           static_cast<std::uint32_t> (bytes[2]) << 16 | static_cast<std::uint32_t> (bytes[3]) << 24;
}

float floatFromBits (std::uint32_t bits)
{
    float value;
    std::memcpy (&value, &bits, sizeof value);
    return value;
}

// Restores the payload one of four ways and returns how many bytes the processor
// may read: all of them, none (null data, negative size), or only the first three.
int restore (VelmarindAudioProcessor& processor, int mode, const std::uint8_t* payload, int size)
{
    switch (mode)
    {
        case 0: processor.setStateInformation (payload, size); return size;
        case 1: processor.setStateInformation (nullptr, size); return 0;
        case 2: processor.setStateInformation (payload, -size - 1); return 0;
        default: processor.setStateInformation (payload, std::min (size, 3)); return std::min (size, 3);
    }
}

void checkSavedState (VelmarindAudioProcessor& processor, const std::uint8_t* payload, int readable)
{
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    require (saved.getSize() == 8);
    const auto* bytes = static_cast<const std::uint8_t*> (saved.getData());
    require (littleEndianBits (bytes) == (readable >= 4 ? littleEndianBits (payload) : 0u));
    const auto expectOn = readable >= 8 && floatFromBits (littleEndianBits (payload + 4)) != 0.0f;
    require (littleEndianBits (bytes + 4) == (expectOn ? 0x3F800000u : 0u));
}

void checkAudio (VelmarindAudioProcessor& processor)
{
    processor.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    for (int i = 0; i < 64; ++i)
    {
        buffer.setSample (0, i, 0.5f * std::sin (0.1f * static_cast<float> (i)));
        buffer.setSample (1, i, 1e-4f * static_cast<float> ((i * 37) % 11 - 5));
    }
    juce::MidiBuffer midi;
    for (int block = 0; block < 3; ++block)
    {
        processor.processBlock (buffer, midi);
        require (std::isfinite (buffer.getMagnitude (0, 64)));
    }
}

void checkPanelReading (VelmarindAudioProcessor& processor)
{
    const auto value = AppGUI::knobValueFor (processor.readThreshold());
    const auto onTheKnob = juce::jlimit (0.0, 1.0, static_cast<double> (value)); // as the slider holds it
    const auto text = AppGUI::readoutTextFor (onTheKnob);
    require (text.endsWith (" dB") && text.containsOnly ("-0123456789. dB") && text.length() <= 9);
    const auto frame = KnobImage::frameIndexFor (value, 0.0f, 1.0f, 301.0f);
    require (frame >= 0 && frame <= 300);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > 4096)
        return 0;

    VelmarindAudioProcessor processor;
    const auto* payload = data + 1;
    const auto payloadSize = static_cast<int> (size - 1);
    const auto readable = restore (processor, data[0] % 4, payload, payloadSize);

    checkSavedState (processor, payload, readable);
    checkAudio (processor);
    checkPanelReading (processor);
    checkSavedState (processor, payload, readable); // processing changes nothing saved
    return 0;
}

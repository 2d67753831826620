#pragma once

// A CLAP plug-in file hosted as a JUCE plug-in instance, so that our tools run the CLAP
// edition through the same code as the VST3 and LV2 ones: the file is opened as a host
// opens it (its clap_entry, its factory), and its audio, state and name reach the tool
// through juce::AudioPluginInstance.

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace clapinstance
{
inline bool isClapFile (const juce::File& file) { return file.hasFileExtension ("clap"); }

// The plug-in in the file whose main ports have the channel count asked for, else the
// first one. Null with the reason in `error` when the file cannot be loaded.
std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& file, int channels, juce::String& error);
} // namespace clapinstance

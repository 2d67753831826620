#pragma once

// A CLAP plug-in file hosted as a JUCE plug-in instance, so that our tools run the CLAP
// edition through the same code as the VST3 and LV2 ones: the file is opened as a host
// opens it (its clap_entry, its factory), and its audio, state and name reach the tool
// through juce::AudioPluginInstance.

#include <juce_audio_processors/juce_audio_processors.h>

#include <clap/plugin.h>

#include <memory>

namespace clapinstance
{
inline bool isClapFile (const juce::File& file) { return file.hasFileExtension ("clap"); }

// The edition of the Velmarind Noisegate in the file whose main ports have the channel
// count asked for, else its first, activated for the rate and block length given. Null,
// with the reason in `error`, when the file cannot be loaded, holds no edition of ours
// (a tool that knows our state and ports only runs our plug-in) or will not activate.
std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& file, int channels, double sampleRate, int blockSize,
                                                 juce::String& error);
// The CLAP plug-in behind an instance load() made (null for any other instance): for a
// host that shows its editor.
const clap_plugin_t* pluginOf (juce::AudioPluginInstance&);
} // namespace clapinstance

#pragma once

// The CLAP editions in "Velmarind Noisegate.clap" and their parameters: shared by the
// plug-in and its editor.

#include <clap/id.h>
#include <clap/plugin-features.h>

namespace clapeditions
{
struct Edition
{
    const char* id;
    const char* name;
    int channels;
    const char* const* features;
};

inline constexpr const char* stereoFeatures[] { CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, "gate", CLAP_PLUGIN_FEATURE_STEREO, nullptr };
inline constexpr const char* monoFeatures[] { CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, "gate", CLAP_PLUGIN_FEATURE_MONO, nullptr };

// Hosts store these ids in every project: they never change.
inline constexpr Edition stereo { "com.korvel-audio.velmarind-noisegate", "Velmarind Noisegate", 2, stereoFeatures };
inline constexpr Edition mono { "com.korvel-audio.velmarind-noisegate-mono", "Velmarind Noisegate Mono", 1, monoFeatures };

// Parameter ids, stored by hosts with automation and projects: they never change.
enum ParamId : clap_id
{
    thresholdParam = 0,
    onParam = 1,
    bypassParam = 2
};
inline constexpr clap_id paramCount = 3;

// A stepped value is on from one half up, as the host's own switches send it.
inline bool isOn (double value) noexcept { return value >= 0.5; }
} // namespace clapeditions

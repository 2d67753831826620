#pragma once

// The LV2 editions in the bundle and their ports, as dsp.ttl describes them: shared by
// the plug-in and its UI.

#include <cstdint>
#include <cstring>

namespace lv2editions
{
struct Edition
{
    const char* uri;
    const char* uiUri;
    int channels;
    // Audio ports come first: the inputs 0..channels-1, then the outputs.
    std::uint32_t thresholdPort;
    std::uint32_t onPort;
    std::uint32_t enabledPort;
};

// Hosts store these URIs in every saved session: they never change.
inline constexpr Edition stereo { VELMARIND_LV2_URI, VELMARIND_LV2_URI ":UI", 2, 4, 5, 6 };
inline constexpr Edition mono { VELMARIND_LV2_URI "-mono", VELMARIND_LV2_URI "-mono:UI", 1, 2, 3, 4 };

// The plug-in's saved bytes, as an atom:String property under this key: the key and
// encoding the bundle has always used, so earlier sessions restore.
inline constexpr const char* stateKey = VELMARIND_LV2_URI ":StateString";

// Saved beside the bytes (an atom:Bool, true) by editions whose settings are ports: the
// host restores those ports with the session, and they hold what its controls show.
// A session without it comes from the first edition, which had only the bytes.
inline constexpr const char* portsHoldSettingsKey = VELMARIND_LV2_URI ":PortsHoldSettings";

// The value a control port carries, compared bit for bit (so a NaN equals itself).
inline bool sameValue (float a, float b) noexcept { return std::memcmp (&a, &b, sizeof (float)) == 0; }

// A toggled port is on above zero; an unset value (NaN) counts as on, its default.
inline bool isOn (float portValue) noexcept { return ! (portValue <= 0.0f); }
} // namespace lv2editions

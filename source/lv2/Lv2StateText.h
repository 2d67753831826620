#pragma once

// The processor's saved bytes as the LV2 editions keep them in a session: an
// atom:String in JUCE's base64 form, the byte count, a dot, then six bits a character
// (".ABC...xyz0123456789+"). The bundle has always written this form, so sessions of
// every edition restore.

#include <array>
#include <cstddef>
#include <optional>

namespace lv2statetext
{
// The processor reads at most this many bytes; anything after them is ignored.
inline constexpr std::size_t bytesRead = 8;

struct Blob
{
    std::array<unsigned char, bytesRead> bytes {};
    std::size_t size = 0; // how many of bytes the text holds (it may hold more, unread)
};

// Reads the first bytes of a saved state from text a host hands back: size bytes at
// most, up to a NUL if there is one. Nothing else is read and nothing is allocated.
// Text that is not the form above (a bad count, a count its characters cannot hold,
// a character outside the alphabet, any non-ASCII byte) gives nothing.
std::optional<Blob> decode (const char* text, std::size_t size) noexcept;
} // namespace lv2statetext

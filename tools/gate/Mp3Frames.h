#pragma once

// What an MP3 file's own frames say. JUCE's MP3 reader finds a frame header in almost
// any bytes, and decodes the silence encoders put before the music (their delay, plus
// the decoder's 529 samples) and after it (padding to a whole frame). LAME and
// encoders like it say how much in the "Xing"/"Info" frame at the file's start, and
// players and converters (ffmpeg among them) leave it out.

#include <juce_core/juce_core.h>

#include <optional>

namespace mp3frames
{
// Whether the file (after an ID3v2 tag) starts with MPEG audio layer III frames, one
// right after another.
bool startsWithFrames (const juce::File& file);

// The decoded samples that are the music, or nothing where the file does not say.
std::optional<juce::Range<juce::int64>> musicIn (const juce::File& file);
} // namespace mp3frames

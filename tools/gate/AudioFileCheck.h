#pragma once

// What an audio file really holds, as far as its own bytes tell: recorders that crash
// leave headers promising more audio than was written (or a placeholder size), and
// copies get truncated, while JUCE's readers trust the header and pad with silence.

#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>

namespace audiofilecheck
{
struct Extent
{
    juce::int64 frames;       // the frames of audio the file holds
    bool lengthIsPlaceholder; // the header gives no length (a streaming encoder's 0 or all ones)
};

// The reader's length, cut to what the data chunk really has (WAV, AIFF: from the
// file's size) or what decodes (FLAC). Where the header's length is a placeholder, the
// data runs to the end of the file.
Extent framesPresent (const juce::File& file, const juce::AudioFormatReader& reader);

// Where the sample data of a WAV or AIFF file starts, from its first bytes (-1 when
// they do not reach it).
juce::int64 sampleDataStart (const juce::MemoryBlock& header);

// Sets the length fields in a WAV or AIFF header (the bytes up to its sample data) to
// those of a file of totalBytes (unknown: a WAV's placeholders): all of them, or only
// those a streaming encoder left as placeholders. False where the header is neither or
// the sizes do not fit.
enum class Fields
{
    placeholders,
    all
};
bool setLengths (juce::MemoryBlock& header, std::optional<juce::int64> totalBytes, Fields which);

// Gives the sizes a streaming encoder left as placeholders in a WAV or AIFF stream, now
// held whole in the file, their real values (JUCE's AIFF reader, for one, finds no
// chunks in a FORM of size 0).
void sealStreamedSizes (const juce::File& file);

// Why no reader takes a file: a description of a WAV encoding we cannot read (for
// example "a WAV file of 64-bit float samples"), or empty when it is no WAV at all.
juce::String unreadableWavEncoding (const juce::File& file);
} // namespace audiofilecheck

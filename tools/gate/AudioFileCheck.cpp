/*
 * Reads the chunk headers of WAV and AIFF files to find where their samples begin and what their
 * length fields claim. It then measures how many frames the file's size, or for FLAC a full
 * decode, really backs, and can rewrite those length fields. readWavLayout and readAiffLayout walk
 * the chunks of any input stream and record the offsets of the fields, and layoutOf runs them over
 * a file or over a block of header bytes. framesPresent picks the walk by the reader's format name
 * and caps the reader's length. setLengths patches the recorded offsets in a header copy, and
 * sealStreamedSizes uses it to write real sizes back into a finished streamed file.
 */
#include "AudioFileCheck.h"

#if VELMARIND_HAS_LIBFLAC
#include <FLAC/stream_decoder.h>
#endif

namespace audiofilecheck
{
namespace
{
// Returns false on a short read as well as on a mismatch; either way the stream has moved on by
// what was read.
bool hasId (juce::InputStream& in, const char* expected)
{
    char id[4] {};
    return in.read (id, 4) == 4 && std::memcmp (id, expected, 4) == 0;
}

juce::String readId (juce::InputStream& in)
{
    // Five bytes are zeroed so the four read form a terminated string. An empty result on a short
    // read is what ends the chunk walks.
    char id[5] {};
    return in.read (id, 4) == 4 ? juce::String (id) : juce::String();
}

// Where a WAV file's sample data begins and how its samples are stored.
struct WavLayout
{
    // Set once a RIFF or RF64 header with a WAVE form is seen, even if no data chunk follows.
    bool isWav = false;
    int formatTag = 0; // 1 integer PCM, 3 float; for extensible files, the sub-format's
    int bitsPerSample = 0;
    int blockAlign = 0;
    // The raw 32-bit fields as stored, kept so setLengths can tell which ones are placeholders.
    juce::uint32 riffSize = 0, dataSize = 0;
    // Stays -1 when no data chunk is found.
    juce::int64 dataStart = -1; // its size field lies just before it
};

WavLayout readWavLayout (juce::InputStream& in)
{
    WavLayout layout;
    // The RIFF size is read whatever the id is; it counts only once the checks below pass.
    const auto riff = readId (in);
    layout.riffSize = static_cast<juce::uint32> (in.readInt()); // often left wrong by a crashed recorder
    if ((riff != "RIFF" && riff != "RF64") || ! hasId (in, "WAVE"))
        return layout;
    layout.isWav = true;

    while (! in.isExhausted())
    {
        const auto id = readId (in);
        // Read through uint32 so that sizes of 2^31 or more stay positive in 64 bits.
        const auto size = static_cast<juce::int64> (static_cast<juce::uint32> (in.readInt()));
        const auto start = in.getPosition();
        if (id == "fmt ")
        {
            layout.formatTag = static_cast<juce::uint16> (in.readShort());
            in.skipNextBytes (10); // channels, sample rate, byte rate
            layout.blockAlign = static_cast<juce::uint16> (in.readShort());
            layout.bitsPerSample = static_cast<juce::uint16> (in.readShort());
            // For WAVE_FORMAT_EXTENSIBLE, the first two bytes of the sub-format hold the real tag,
            // which replaces 0xfffe. A shorter fmt chunk keeps 0xfffe.
            if (layout.formatTag == 0xfffe && size >= 40)
            {
                in.skipNextBytes (8); // extension size, valid bits, channel mask
                layout.formatTag = static_cast<juce::uint16> (in.readShort());
            }
        }
        else if (id == "data")
        {
            // The walk stops here without skipping the data. Any chunks after it are never seen,
            // and they count toward the frames measured from the file's size.
            layout.dataStart = start;
            layout.dataSize = static_cast<juce::uint32> (size);
            break;
        }
        // Chunks are padded to an even length, so a 7-byte chunk starting at 20 puts the next id
        // at 28. A failed seek or an id cut short ends the walk.
        if (id.isEmpty() || ! in.setPosition (start + size + (size & 1)))
            break;
    }
    return layout;
}

// Streaming encoders cannot go back to write the sizes: they leave 0 or all ones.
bool isPlaceholder (juce::uint32 size) { return size == 0 || size == 0xffffffff; }

// Where an AIFF file's sample data begins, and the header fields that give its length.
struct AiffLayout
{
    // COMM's frame count and the FORM and SSND sizes, as stored.
    juce::uint32 formSize = 0, promisedFrames = 0, ssndSize = 0;
    // framesAt is the offset of COMM's frame count, which setLengths overwrites.
    juce::int64 framesAt = -1, ssndStart = -1, dataStart = -1; // ssndStart: its size field lies just before it
    // Bytes per sample frame; it stays 0 until a COMM chunk is read.
    juce::int64 frameBytes = 0;
};

AiffLayout readAiffLayout (juce::InputStream& in)
{
    AiffLayout layout;
    if (! hasId (in, "FORM"))
        return layout;
    // AIFF fields are big-endian, unlike WAV's.
    layout.formSize = static_cast<juce::uint32> (in.readIntBigEndian());
    const auto kind = readId (in);
    if (kind != "AIFF" && kind != "AIFC")
        return layout;

    while (! in.isExhausted())
    {
        const auto id = readId (in);
        const auto size = static_cast<juce::int64> (static_cast<juce::uint32> (in.readIntBigEndian()));
        const auto start = in.getPosition();
        if (id == "COMM")
        {
            const auto channels = in.readShortBigEndian();
            layout.framesAt = in.getPosition();
            layout.promisedFrames = static_cast<juce::uint32> (in.readIntBigEndian());
            const auto bits = in.readShortBigEndian();
            // Sample bits round up to whole bytes, so 2 channels of 20 bits give 2 × 3 = 6 bytes a
            // frame.
            layout.frameBytes = static_cast<juce::int64> (channels) * ((bits + 7) / 8);
        }
        else if (id == "SSND")
        {
            layout.ssndStart = start;
            layout.ssndSize = static_cast<juce::uint32> (size);
            // SSND begins with an offset and a block size of 4 bytes each. The samples start after
            // both, plus the offset, so a zero offset puts them 8 bytes into the chunk.
            layout.dataStart = start + 8 + static_cast<juce::uint32> (in.readIntBigEndian());
            break;
        }
        if (id.isEmpty() || ! in.setPosition (start + size + (size & 1)))
            break;
    }
    return layout;
}

template <typename Layout> Layout layoutOf (const juce::File& file, Layout (*read) (juce::InputStream&))
{
    juce::FileInputStream in (file);
    // A file that will not open gives a default layout, whose dataStart of -1 the callers treat as
    // nothing found.
    return in.openedOk() ? read (in) : Layout {};
}

template <typename Layout> Layout layoutOf (const juce::MemoryBlock& bytes, Layout (*read) (juce::InputStream&))
{
    // Only the bytes given are walked, so a header cut off before its data chunk yields dataStart
    // -1.
    juce::MemoryInputStream in (bytes, false);
    return read (in);
}

// How many frames an AIFF file's sample data holds, from the file's size.
Extent aiffFramesPresent (const juce::File& file)
{
    const auto layout = layoutOf (file, readAiffLayout);
    // Gives -1 when there is no SSND chunk, or no COMM chunk before it.
    if (layout.dataStart < 0 || layout.frameBytes <= 0)
        return { -1, false };
    // Integer division drops a trailing partial frame. Data at 54 in a 6057-byte file with 6-byte
    // frames gives 1000 frames. A file shorter than its header gives 0.
    return { juce::jmax<juce::int64> (0, file.getSize() - layout.dataStart) / layout.frameBytes,
             isPlaceholder (layout.promisedFrames) || isPlaceholder (layout.ssndSize) };
}

Extent wavFramesPresent (const juce::File& file)
{
    const auto layout = layoutOf (file, readWavLayout);
    if (layout.dataStart < 0 || layout.blockAlign <= 0)
        return { -1, false };
    // The same count for WAV, with blockAlign as the frame size.
    return { juce::jmax<juce::int64> (0, file.getSize() - layout.dataStart) / layout.blockAlign,
             isPlaceholder (layout.dataSize) };
}

#if VELMARIND_HAS_LIBFLAC
// Decodes the whole stream and counts the samples that decode cleanly: a truncated or
// damaged file ends where its audio does, whatever its header says.
juce::int64 flacFramesPresent (const juce::File& file)
{
    struct Count
    {
        juce::int64 frames = 0;
        bool damaged = false;
    } count;

    // Without a decoder the count is -1, the same as when the stream cannot be opened as FLAC.
    auto* decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr)
        return -1;

    // Adds each decoded frame's sample count. Once an error has been reported it aborts the
    // decode, so audio after the damage is not counted.
    const auto onFrame = [] (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const[], void* data)
    {
        auto& c = *static_cast<Count*> (data);
        if (c.damaged)
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        c.frames += frame->header.blocksize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    const auto onError = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* data)
    { static_cast<Count*> (data)->damaged = true; };

    juce::int64 result = -1;
    if (FLAC__stream_decoder_init_file (decoder, file.getFullPathName().toRawUTF8(), onFrame, nullptr, onError, &count) ==
        FLAC__STREAM_DECODER_INIT_STATUS_OK)
    {
        // Decodes one frame at a time until damage, a decoder failure or the end of the stream. In
        // each case the count so far is the result.
        while (! count.damaged && FLAC__stream_decoder_process_single (decoder) &&
               FLAC__stream_decoder_get_state (decoder) != FLAC__STREAM_DECODER_END_OF_STREAM)
        {
        }
        result = count.frames;
    }
    FLAC__stream_decoder_delete (decoder);
    return result;
}
#else
juce::int64 flacFramesPresent (const juce::File&) { return -1; }
#endif

juce::String describeWavEncoding (int formatTag, int bits)
{
    if (formatTag == 3)
        return "a WAV file of " + juce::String (bits) + "-bit float samples";
    if (formatTag == 1)
        return "a WAV file of " + juce::String (bits) + "-bit integer samples";
    // Names for tags other than integer and float PCM. Any other tag is shown as four hex digits,
    // so 0x161 becomes "0x0161".
    const std::pair<int, const char*> known[] { { 2, "Microsoft ADPCM" }, { 6, "A-law" },         { 7, "mu-law" },
                                                { 0x11, "IMA ADPCM" },    { 0x50, "MPEG audio" }, { 0x55, "MP3" } };
    for (const auto& [tag, name] : known)
        if (tag == formatTag)
            return juce::String ("a WAV file encoded as ") + name;
    return "a WAV file in encoding 0x" + juce::String::toHexString (formatTag).paddedLeft ('0', 4);
}
} // namespace

Extent framesPresent (const juce::File& file, const juce::AudioFormatReader& reader)
{
    const auto name = reader.getFormatName();
    // Chooses the check by the reader's format name. Unknown formats get -1 and fall back to the
    // reader's own length.
    const auto present = name.startsWith ("WAV")    ? wavFramesPresent (file)
                         : name.startsWith ("AIFF") ? aiffFramesPresent (file)
                         : name.startsWith ("FLAC") ? Extent { flacFramesPresent (file), false }
                                                    : Extent { -1, false };
    if (present.frames < 0)
        return { reader.lengthInSamples, false };
    // With a placeholder length the file's size is all there is to go on, so that count stands
    // even beyond the reader's length.
    if (present.lengthIsPlaceholder)
        return present;
    // Otherwise the smaller count wins. A header promising 1000 frames over data backing 800 gives
    // 800, and 1200 (with trailing chunks counted as data) gives 1000.
    return { juce::jmin (present.frames, reader.lengthInSamples), false };
}

juce::int64 sampleDataStart (const juce::MemoryBlock& header)
{
    // WAV is tried first; the AIFF walk runs only when the bytes are not a WAV.
    if (const auto wav = layoutOf (header, readWavLayout); wav.isWav)
        return wav.dataStart;
    return layoutOf (header, readAiffLayout).dataStart;
}

bool setLengths (juce::MemoryBlock& header, std::optional<juce::int64> total, Fields which)
{
    const auto wav = layoutOf (header, readWavLayout);
    const auto aiff = layoutOf (header, readAiffLayout);
    const auto dataStart = wav.isWav ? wav.dataStart : aiff.dataStart;
    // Unknown, a WAV's sizes are all ones, as streaming encoders leave them.
    const auto totalBytes = total.value_or (juce::int64 { 0xffffffff } + 8);
    // Refuses in any of these cases: the data start lies beyond the bytes held, the total is
    // smaller than the header, the RIFF or FORM size would not fit in 32 bits, or an AIFF lacks a
    // frame size or a known total.
    if (dataStart < 0 || dataStart > static_cast<juce::int64> (header.getSize()) || totalBytes < dataStart ||
        totalBytes - 8 > 0xffffffff || (! wav.isWav && (aiff.frameBytes <= 0 || ! total)))
        return false;

    const auto put = [&] (juce::int64 at, juce::uint32 current, juce::int64 value, bool bigEndian)
    {
        // In placeholder mode, a field that holds a real value is left alone.
        if (which == Fields::placeholders && ! isPlaceholder (current))
            return;
        auto field = static_cast<juce::uint32> (value);
        // Stored in the file's byte order: little-endian for WAV, big-endian for AIFF.
        field = bigEndian ? juce::ByteOrder::swapIfLittleEndian (field) : juce::ByteOrder::swapIfBigEndian (field);
        header.copyFrom (&field, static_cast<size_t> (at), 4);
    };
    if (wav.isWav)
    {
        // For a 1044-byte file with data at 44, the RIFF size becomes 1036 and the data size 1000.
        // With no total, both become 0xffffffff.
        put (4, wav.riffSize, totalBytes - 8, false);
        put (dataStart - 4, wav.dataSize, total ? totalBytes - dataStart : juce::int64 { 0xffffffff }, false);
    }
    else
    {
        put (4, aiff.formSize, totalBytes - 8, true);
        // The SSND size counts from just after its size field, so it includes the offset and
        // block-size words before the samples.
        put (aiff.ssndStart - 4, aiff.ssndSize, totalBytes - aiff.ssndStart, true);
        put (aiff.framesAt, aiff.promisedFrames, (totalBytes - dataStart) / aiff.frameBytes, true);
    }
    return true;
}

void sealStreamedSizes (const juce::File& file)
{
    juce::MemoryBlock header;
    {
        juce::FileInputStream in (file);
        if (! in.openedOk())
            return;
        // Only the first MiB is read, so a data chunk that starts later leaves the file untouched.
        // The input closes at the end of this block, before the file is opened for writing.
        in.readIntoMemoryBlock (header, 1 << 20);
    }
    const auto dataStart = sampleDataStart (header);
    if (dataStart < 0 || ! setLengths (header, file.getSize(), Fields::placeholders))
        return;
    juce::FileOutputStream out (file);
    // Writes back only the header bytes, up to the sample data, over the start of the file; the
    // samples are not rewritten.
    if (out.openedOk() && out.setPosition (0))
        out.write (header.getData(), static_cast<size_t> (dataStart));
}

juce::String unreadableWavEncoding (const juce::File& file)
{
    const auto layout = layoutOf (file, readWavLayout);
    if (! layout.isWav)
        return {};
    // formatTag stays 0 when no fmt chunk came before the data chunk or the end of the file.
    if (layout.formatTag == 0)
        return "a WAV file with no readable format chunk";
    return describeWavEncoding (layout.formatTag, layout.bitsPerSample);
}
} // namespace audiofilecheck

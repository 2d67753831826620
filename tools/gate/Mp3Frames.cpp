#include "Mp3Frames.h"

#include <algorithm>
#include <cctype>

namespace mp3frames
{
namespace
{
constexpr int decoderDelay = 529;

juce::uint32 bigEndian (const juce::uint8* bytes)
{
    return (juce::uint32 (bytes[0]) << 24) | (juce::uint32 (bytes[1]) << 16) | (juce::uint32 (bytes[2]) << 8) | bytes[3];
}

// A layer III frame header, as far as finding the next frame and the side information
// needs it.
struct FrameHeader
{
    bool isMpeg1 = false, isMono = false;
    int bytes = 0; // the whole frame's

    int samples() const { return isMpeg1 ? 1152 : 576; }
    size_t sideInfoBytes() const { return isMpeg1 ? (isMono ? 17 : 32) : (isMono ? 9 : 17); }
};

std::optional<FrameHeader> readHeader (const juce::uint8* b)
{
    const auto version = (b[1] >> 3) & 3; // 0 MPEG 2.5, 2 MPEG 2, 3 MPEG 1
    const auto bitrateIndex = b[2] >> 4, rateIndex = (b[2] >> 2) & 3;
    if (b[0] != 0xff || (b[1] & 0xe0) != 0xe0 || version == 1 || ((b[1] >> 1) & 3) != 1 || bitrateIndex == 0 ||
        bitrateIndex == 15 || rateIndex == 3)
        return std::nullopt;

    static constexpr int mpeg1Kbps[] { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 };
    static constexpr int mpeg2Kbps[] { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 };
    static constexpr int mpeg1Rates[] { 44100, 48000, 32000 };
    FrameHeader header;
    header.isMpeg1 = version == 3;
    header.isMono = (b[3] >> 6) == 3;
    const auto rate = mpeg1Rates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    const auto bitsPerSecond = 1000 * (header.isMpeg1 ? mpeg1Kbps : mpeg2Kbps)[bitrateIndex];
    header.bytes = header.samples() / 8 * bitsPerSecond / rate + ((b[2] >> 1) & 1);
    return header;
}

// The file's first bytes after an ID3v2 tag.
juce::MemoryBlock firstFrameBytes (const juce::File& file, size_t size)
{
    juce::FileInputStream in (file);
    juce::uint8 id3[10] {};
    if (! in.openedOk() || in.read (id3, 10) != 10)
        return {};
    juce::int64 start = 0;
    if (std::memcmp (id3, "ID3", 3) == 0)
        start = 10 +
                ((juce::int64 (id3[6] & 0x7f) << 21) | (juce::int64 (id3[7] & 0x7f) << 14) | (juce::int64 (id3[8] & 0x7f) << 7) |
                 (id3[9] & 0x7f)) +
                ((id3[5] & 0x10) != 0 ? 10 : 0);
    juce::MemoryBlock bytes;
    if (in.setPosition (start))
        in.readIntoMemoryBlock (bytes, static_cast<ssize_t> (size));
    return bytes;
}
} // namespace

bool startsWithFrames (const juce::File& file)
{
    constexpr int framesToSee = 3;
    const auto bytes = firstFrameBytes (file, 8192);
    const auto* b = static_cast<const juce::uint8*> (bytes.getData());
    size_t at = 0;
    for (int seen = 0; seen < framesToSee; ++seen)
    {
        if (at + 4 > bytes.getSize())
            return seen > 0 && at == bytes.getSize(); // a file of fewer frames, ending on a whole one
        const auto header = readHeader (b + at);
        if (! header)
            return false;
        at += static_cast<size_t> (header->bytes);
    }
    return true;
}

std::optional<juce::Range<juce::int64>> musicIn (const juce::File& file)
{
    const auto bytes = firstFrameBytes (file, 512);
    if (bytes.getSize() < 200)
        return std::nullopt;
    const auto* b = static_cast<const juce::uint8*> (bytes.getData());
    const auto header = readHeader (b);
    if (! header)
        return std::nullopt;

    // "Xing" or "Info", flags, then the fields the flags announce, then LAME's tag.
    auto at = 4 + header->sideInfoBytes();
    if (std::memcmp (b + at, "Xing", 4) != 0 && std::memcmp (b + at, "Info", 4) != 0)
        return std::nullopt;
    const auto flags = bigEndian (b + at + 4);
    at += 8;
    if ((flags & 1) == 0)
        return std::nullopt; // no frame count: the music's end is unknown
    const auto frames = static_cast<juce::int64> (bigEndian (b + at));
    at += 4 + ((flags & 2) != 0 ? 4 : 0) + ((flags & 4) != 0 ? 100 : 0) + ((flags & 8) != 0 ? 4 : 0);

    // The encoder's name ("LAME3.100", "Lavc59.37"; a bare Xing header has none), the
    // revision, low-pass, replay gain, flags and bit rate (12 bytes in all), then the
    // delay and padding, 12 bits each.
    if (at + 24 > bytes.getSize() || ! std::all_of (b + at, b + at + 4, [] (juce::uint8 c) { return std::isalpha (c) != 0; }))
        return std::nullopt;
    const auto* delays = b + at + 21;
    const auto encoderDelay = static_cast<juce::int64> ((delays[0] << 4) | (delays[1] >> 4));
    const auto padding = static_cast<juce::int64> (((delays[1] & 0x0f) << 8) | delays[2]);

    const auto length = frames * header->samples() - encoderDelay - padding;
    if (length <= 0)
        return std::nullopt;
    return juce::Range<juce::int64>::withStartAndLength (encoderDelay + decoderDelay, length);
}
} // namespace mp3frames

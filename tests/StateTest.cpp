// The 8-byte saved state: exact bytes out, and what any run of bytes restores to.

#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

namespace
{
using Bytes = std::vector<std::uint8_t>;

// Seeds the block with alreadyThere before asking for state, so the result shows whether the
// processor appends to what the host left in the block or replaces it.
Bytes save (VelmarindAudioProcessor& processor, Bytes alreadyThere = {})
{
    juce::MemoryBlock block (alreadyThere.data(), alreadyThere.size());
    processor.getStateInformation (block);
    const auto* begin = static_cast<const std::uint8_t*> (block.getData());
    return Bytes (begin, begin + block.getSize());
}

void restore (VelmarindAudioProcessor& processor, const Bytes& bytes)
{
    processor.setStateInformation (bytes.data(), static_cast<int> (bytes.size()));
}

// Copies the float's bits so NaNs, signed zeros and denormals compare exactly, where float ==
// treats -0.0 as 0.0 and NaN as unequal to itself.
std::uint32_t bitsOf (float value)
{
    std::uint32_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

// The exact eight bytes a fresh processor saves; the other tests compare against it unchanged.
const Bytes freshBlob { 0x33, 0x33, 0x28, 0xC2, 0x00, 0x00, 0x80, 0x3F };
} // namespace

TEST (SavedState, FreshProcessorSavesDefaultThresholdAndOn)
{
    VelmarindAudioProcessor processor;
    EXPECT_EQ (save (processor), freshBlob);
}

TEST (SavedState, SavesOffAndMinimumThreshold)
{
    VelmarindAudioProcessor processor;
    processor.writeThreshold (-100.0f);
    processor.toggleOnOff();
    EXPECT_EQ (save (processor), (Bytes { 0x00, 0x00, 0xC8, 0xC2, 0x00, 0x00, 0x00, 0x00 }));
}

TEST (SavedState, AppendsAfterBytesAlreadyInTheBlock)
{
    VelmarindAudioProcessor processor;
    Bytes expected { 0xDE, 0xAD, 0xBE };
    expected.insert (expected.end(), freshBlob.begin(), freshBlob.end());
    // The three seed bytes stay in front, and the state follows them unchanged.
    EXPECT_EQ (save (processor, { 0xDE, 0xAD, 0xBE }), expected);
}

TEST (SavedState, RestoresWhateverSizeItIsGiven)
{
    const Bytes blob { 0x00, 0x00, 0x70, 0xC2, 0x00, 0x00, 0x80, 0x3F, 0x55, 0x66, 0x77, 0x88, 0x99 }; // -60 dB, on
    // Each prefix length from 0 up to all 13 bytes is tried on a fresh processor: under 4 bytes
    // the threshold reads 0, under 8 the switch reads off, and bytes past the eighth are ignored.
    for (size_t size = 0; size <= blob.size(); ++size)
    {
        SCOPED_TRACE (size);
        VelmarindAudioProcessor processor;
        restore (processor, Bytes (blob.begin(), blob.begin() + static_cast<std::ptrdiff_t> (size)));
        EXPECT_EQ (processor.readThreshold(), size < 4 ? 0.0f : -60.0f);
        EXPECT_EQ (processor.readOnOff(), size >= 8);
    }
}

TEST (SavedState, MissingOrNegativeSizedBlobReadsAsEmpty)
{
    VelmarindAudioProcessor processor;
    // A null pointer with a positive size and a valid pointer with a negative size both restore
    // like an empty blob: threshold 0 and off, even though a fresh processor starts on.
    processor.setStateInformation (nullptr, 8);
    EXPECT_EQ (processor.readThreshold(), 0.0f);
    EXPECT_FALSE (processor.readOnOff());

    VelmarindAudioProcessor other;
    other.setStateInformation (freshBlob.data(), -1);
    EXPECT_EQ (other.readThreshold(), 0.0f);
    EXPECT_FALSE (other.readOnOff());
}

TEST (SavedState, OnOffIsAnythingButZero)
{
    struct Case
    {
        float stored;
        bool on;
    };
    // Only zero, of either sign, counts as off; NaN and the smallest denormal count as on.
    const Case cases[] { { 1.0f, true },
                         { 0.0f, false },
                         { -0.0f, false },
                         { 0.5f, true },
                         { -3.0f, true },
                         { std::numeric_limits<float>::quiet_NaN(), true },
                         { std::numeric_limits<float>::denorm_min(), true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        juce::MemoryOutputStream blob;
        // MemoryOutputStream writes floats little-endian, the layout the saved state uses.
        blob.writeFloat (-30.0f);
        blob.writeFloat (c.stored);
        VelmarindAudioProcessor processor;
        processor.setStateInformation (blob.getData(), static_cast<int> (blob.getDataSize()));
        EXPECT_EQ (processor.readOnOff(), c.on);

        const auto saved = save (processor);
        // Saving writes the switch back as one of two fixed patterns, not as the value that was
        // restored.
        EXPECT_EQ (Bytes (saved.begin() + 4, saved.end()), c.on ? (Bytes { 0, 0, 0x80, 0x3F }) : (Bytes { 0, 0, 0, 0 }));
    }
}

TEST (SavedState, SaveAfterRestoreKeepsTheThresholdBitForBit)
{
    // Out-of-range, infinite, NaN and denormal thresholds are all kept exactly as stored, and
    // bitsOf makes the NaN and -0.0 cases checkable.
    const float thresholds[] { -42.05f,
                               -0.0f,
                               0.0f,
                               -100.0f,
                               -130.0f,
                               5.0f,
                               -1e30f,
                               std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(),
                               std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::denorm_min() };
    for (const auto threshold : thresholds)
    {
        SCOPED_TRACE (threshold);
        juce::MemoryOutputStream blob;
        blob.writeFloat (threshold);
        blob.writeFloat (0.0f);
        VelmarindAudioProcessor processor;
        processor.setStateInformation (blob.getData(), static_cast<int> (blob.getDataSize()));

        const auto saved = save (processor);
        ASSERT_EQ (saved.size(), 8u);
        // The first four saved bytes, read little-endian, must carry the restored float's exact
        // bit pattern.
        EXPECT_EQ (juce::ByteOrder::littleEndianInt (saved.data()), bitsOf (threshold));
    }
}

TEST (SavedState, RestoredOffPassesAudioThroughFromTheNextBlock)
{
    VelmarindAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    restore (processor, { 0x00, 0x00, 0x70, 0xC2, 0x00, 0x00, 0x00, 0x00 });

    juce::AudioBuffer<float> buffer (2, 256);
    // Levels reach at most 6e-4, about -64 dBFS, which is under the restored threshold, so an
    // active gate would attenuate them and only pass-through leaves them bit-identical.
    for (int i = 0; i < 256; ++i)
        buffer.setSample (0, i, 1.0e-4f * static_cast<float> (i % 7));
    const juce::AudioBuffer<float> input (buffer);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    // memcmp demands bit-exact equality on the channel that carries the signal.
    EXPECT_EQ (std::memcmp (buffer.getReadPointer (0), input.getReadPointer (0), 256 * sizeof (float)), 0);
}

// The pictures compiled into the plug-in: catalogue order, formats, decoding, and
// content a wrong picture would get wrong.

#include <BinaryData.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
namespace pictures = Velmarind_1_0_0_BinaryData;

struct Picture
{
    juce::String name; // file name in resources/
    // Null when getNamedResource finds no resource of that name; the catalogue test asserts that
    // it is not null.
    const char* data;
    int size;
    int width, height, bitDepth;
};

// Builds 304 entries in the order the embedded resource list must hold them: the 301 knob frames
// 000 to 300, then the floor and the two bodies, each with the size and bit depth its PNG header
// must declare.
std::vector<Picture> catalogue()
{
    std::vector<Picture> all;
    auto add = [&all] (juce::String file, int w, int h, int depth)
    {
        int size = 0;
        // Embedded resources are named with the dot replaced by an underscore, so "knob_007.png"
        // is looked up as "knob_007_png".
        const auto* data = pictures::getNamedResource (file.replaceCharacter ('.', '_').toRawUTF8(), size);
        all.push_back ({ file, data, size, w, h, depth });
    };
    // Frame numbers are zero-padded to three digits: k = 7 gives "knob_007.png", k = 300 gives
    // "knob_300.png".
    for (int k = 0; k < 301; ++k)
        add (juce::String::formatted ("knob_%03d.png", k), 221, 222, 8);
    add ("floor.png", 581, 777, 16);
    add ("effect_base_off.png", 730, 1025, 8);
    add ("effect_base_on.png", 730, 1025, 8);
    return all;
}

// VELMARIND_SOURCE_DIR comes from the build; the committed picture files sit in its resources
// folder.
juce::File resourcesFolder() { return juce::File (VELMARIND_SOURCE_DIR).getChildFile ("resources"); }

// Rebuilds the whole catalogue on each call and returns an invalid image for a name that isn't in
// it; decoding goes through ImageCache, so asking twice for one picture can give shared pixels.
juce::Image decoded (const juce::String& file)
{
    for (const auto& p : catalogue())
        if (p.name == file)
            return juce::ImageCache::getFromMemory (p.data, p.size);
    return {};
}

// Centre and cap radius of the knob, in pixels of a 221 by 222 frame, shared by the pointer and
// cap tests.
constexpr double knobCentreX = 110.5, knobCentreY = 111.0, knobCapRadius = 68.0;

// The direction of the knob's dark pointer line, in degrees clockwise from straight up.
double pointerAngle (const juce::Image& frame)
{
    const juce::Image::BitmapData pixels (frame, juce::Image::BitmapData::readOnly);
    double sumX = 0, sumY = 0;
    int count = 0;
    for (int y = 0; y < frame.getHeight(); ++y)
        for (int x = 0; x < frame.getWidth(); ++x)
        {
            // Measured from pixel centres: pixel (110, 110) lies at dx 0, dy -0.5.
            const auto dx = x + 0.5 - knobCentreX, dy = y + 0.5 - knobCentreY;
            const auto r = std::hypot (dx, dy);
            const auto c = pixels.getPixelColour (x, y);
            // Only fully opaque, dark pixels in the ring from 14 pixels out to 6 inside the cap's
            // edge count as pointer, which keeps out the centre, where direction means nothing,
            // and the cap's rim.
            if (r > 14 && r < knobCapRadius - 6 && c.getAlpha() == 255 && c.getBrightness() < 0.25f)
            {
                sumX += dx;
                sumY += dy;
                ++count;
            }
        }
    // atan2 of (x, -y) turns screen coordinates, where y grows downward, into degrees clockwise
    // from up: pointer pixels summing to x 10, y 0 give 90. NaN when no pixel matched, which makes
    // EXPECT_NEAR fail.
    return count == 0 ? std::nan ("") : juce::radiansToDegrees (std::atan2 (sumX, -sumY));
}

// The smallest rectangle holding every pixel where the two pictures differ.
juce::Rectangle<int> differingArea (const juce::Image& a, const juce::Image& b)
{
    // Only a's size bounds the scan, so both images must be the same size.
    const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly), pb (b, juce::Image::BitmapData::readOnly);
    juce::Rectangle<int> area;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (pa.getPixelColour (x, y) != pb.getPixelColour (x, y))
                area = area.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : area.getUnion ({ x, y, 1, 1 });
    // An empty rectangle means no pixel differs.
    return area;
}
} // namespace

TEST (Pictures, CatalogueIsInOrderAndHoldsTheFilesExactly)
{
    const auto all = catalogue();
    // 301 knob frames plus the floor and the two bodies.
    ASSERT_EQ (all.size(), 304u);
    ASSERT_EQ (pictures::namedResourceListSize, 304);
    for (size_t index = 0; index < all.size(); ++index)
    {
        SCOPED_TRACE (all[index].name);
        // The index-th embedded name must be the index-th catalogue name with its dot made an
        // underscore, which fixes the order as well as the set.
        EXPECT_EQ (juce::String (pictures::namedResourceList[index]), all[index].name.replaceCharacter ('.', '_'));
        ASSERT_NE (all[index].data, nullptr);
        juce::MemoryBlock file;
        ASSERT_TRUE (resourcesFolder().getChildFile (all[index].name).loadFileAsData (file));
        // The embedded bytes must equal the file on disk exactly, so a build embedding a stale
        // copy fails here.
        EXPECT_EQ (file, juce::MemoryBlock (all[index].data, static_cast<size_t> (all[index].size)));
    }
    // The named symbols must be the same data the list lookup found, checked for the first and the
    // last entry.
    EXPECT_EQ (pictures::knob_000_png, all[0].data);
    EXPECT_EQ (pictures::effect_base_on_pngSize, all[303].size);
}

TEST (Pictures, FilesHaveTheExactPngHeader)
{
    for (const auto& p : catalogue())
    {
        SCOPED_TRACE (p.name);
        const auto* bytes = reinterpret_cast<const std::uint8_t*> (p.data);
        // Every byte read below, up to offset 28, lies within the first 34.
        ASSERT_GT (p.size, 33);
        EXPECT_EQ (std::memcmp (bytes, "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16), 0);
        // In a PNG the IHDR chunk's width and height follow as big-endian 32-bit values at offsets
        // 16 and 20, then bit depth, colour type and interlace method at 24, 25 and 28.
        EXPECT_EQ (juce::ByteOrder::bigEndianInt (bytes + 16), static_cast<juce::uint32> (p.width));
        EXPECT_EQ (juce::ByteOrder::bigEndianInt (bytes + 20), static_cast<juce::uint32> (p.height));
        EXPECT_EQ (bytes[24], p.bitDepth);
        EXPECT_EQ (bytes[25], 6); // RGBA
        EXPECT_EQ (bytes[28], 0); // not interlaced
    }
}

TEST (Pictures, EveryPictureDecodesToItsSizeAndIsSharedWhileHeld)
{
    for (const auto& p : catalogue())
    {
        SCOPED_TRACE (p.name);
        const auto first = juce::ImageCache::getFromMemory (p.data, p.size);
        ASSERT_TRUE (first.isValid());
        EXPECT_EQ (first.getWidth(), p.width);
        EXPECT_EQ (first.getHeight(), p.height);
        // A second request while the first image is still held must come from the cache, shown by
        // both images pointing at the same pixel data.
        const auto second = juce::ImageCache::getFromMemory (p.data, p.size);
        EXPECT_EQ (second.getPixelData(), first.getPixelData());
    }
}

TEST (Pictures, FloorIsOpaqueAndKnobCornersAreClear)
{
    const auto floor = decoded ("floor.png");
    const juce::Image::BitmapData floorPixels (floor, juce::Image::BitmapData::readOnly);
    int translucent = 0;
    for (int y = 0; y < floor.getHeight(); ++y)
        for (int x = 0; x < floor.getWidth(); ++x)
            translucent += floorPixels.getPixelColour (x, y).getAlpha() != 255;
    EXPECT_EQ (translucent, 0);

    for (int k = 0; k < 301; ++k)
    {
        const auto frame = decoded (juce::String::formatted ("knob_%03d.png", k));
        // The four corners of a 221 by 222 frame and two points just inside opposite corners, all
        // outside the knob.
        for (const auto corner : { juce::Point<int> (0, 0), { 220, 0 }, { 0, 221 }, { 220, 221 }, { 12, 12 }, { 208, 209 } })
            ASSERT_EQ (frame.getPixelAt (corner.x, corner.y).getAlpha(), 0) << "frame " << k;
    }
}

TEST (Pictures, KnobPointerTurnsOneDegreePerFrame)
{
    // The pointer goes from -150 degrees at frame 0 to +150 at frame 300, so frame 40 must point
    // at -110; 1.5 degrees allows for the centroid estimate.
    for (const auto k : { 0, 40, 75, 150, 225, 299, 300 })
    {
        SCOPED_TRACE (k);
        EXPECT_NEAR (pointerAngle (decoded (juce::String::formatted ("knob_%03d.png", k))), k - 150.0, 1.5);
    }
}

TEST (Pictures, KnobFramesDifferOnlyInsideTheCap)
{
    const auto reference = decoded ("knob_150.png");
    const juce::Image::BitmapData referencePixels (reference, juce::Image::BitmapData::readOnly);
    // Every seventh frame, 0 to 294, compared pixel by pixel with frame 150.
    for (int k = 0; k < 301; k += 7)
    {
        const auto frame = decoded (juce::String::formatted ("knob_%03d.png", k));
        const juce::Image::BitmapData pixels (frame, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < 222; ++y)
            for (int x = 0; x < 221; ++x)
            {
                // A one-pixel margin past the cap's radius leaves out antialiased edge pixels that
                // change with the pointer.
                if (std::hypot (x + 0.5 - knobCentreX, y + 0.5 - knobCentreY) > knobCapRadius + 1.0)
                {
                    ASSERT_EQ (pixels.getPixelColour (x, y), referencePixels.getPixelColour (x, y))
                        << "frame " << k << " at " << x << "," << y;
                }
            }
    }
}

TEST (Pictures, BodiesDifferOnlyAroundTheLamp)
{
    const auto on = decoded ("effect_base_on.png");
    const auto off = decoded ("effect_base_off.png");
    const auto area = differingArea (on, off);
    EXPECT_FALSE (area.isEmpty());
    // The differences must lie within x 250 to 510 and y 0 to 150.
    EXPECT_TRUE (juce::Rectangle<int> (250, 0, 260, 150).contains (area)) << area.toString();

    // A point inside the lamp: lit, it must be clearly brighter than unlit and strongly red.
    const auto lampOn = on.getPixelAt (378, 72), lampOff = off.getPixelAt (378, 72);
    EXPECT_GT (lampOn.getBrightness(), lampOff.getBrightness() + 0.3f);
    EXPECT_GT (lampOn.getRed(), 200);
}

namespace
{
// The pictures were drawn on Debian 12 (bookworm): its Cairo, FreeType and fonts.
bool drawnWithTheSameTextRasteriser()
{
    return juce::File ("/etc/os-release").loadFileAsString().contains ("VERSION_CODENAME=bookworm");
}

// How far a redrawn picture strays from the committed one: the share of its pixels
// that differ by more than a few levels in any channel, and the mean difference.
struct Difference
{
    // The defaults mean total difference and are returned when a picture can't be decoded or the
    // sizes differ, so the test's limits then fail.
    double strayShare = 1.0;
    double meanLevels = 255.0;
};

Difference differenceBetween (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    const auto first = juce::ImageFileFormat::loadFrom (a.getData(), a.getSize()).convertedToFormat (juce::Image::ARGB);
    const auto second = juce::ImageFileFormat::loadFrom (b.getData(), b.getSize()).convertedToFormat (juce::Image::ARGB);
    if (first.isNull() || first.getBounds() != second.getBounds())
        return {};
    long stray = 0;
    double total = 0.0;
    for (int y = 0; y < first.getHeight(); ++y)
        for (int x = 0; x < first.getWidth(); ++x)
        {
            const auto p = first.getPixelAt (x, y), q = second.getPixelAt (x, y);
            int largest = 0;
            for (const auto d :
                 { p.getAlpha() - q.getAlpha(), p.getRed() - q.getRed(), p.getGreen() - q.getGreen(), p.getBlue() - q.getBlue() })
            {
                largest = std::max (largest, std::abs (d));
                total += std::abs (d);
            }
            // A pixel strays when any of its channels differs by more than 8 of 255 levels.
            stray += largest > 8;
        }
    const auto pixels = static_cast<double> (first.getWidth() * first.getHeight());
    // Mean over every channel of every pixel: a 10-pixel image whose differences total 20 gives 20
    // / 40 = 0.5 levels.
    return { static_cast<double> (stray) / pixels, total / (4.0 * pixels) };
}
} // namespace

// Where the generator runs on the Cairo, FreeType and fonts the pictures were drawn with
// (Debian 12) it gives them back byte for byte; another release's text rasteriser
// draws the pedal's lettering a shade differently (under 1 % of its pixels), and
// nothing else.
TEST (Pictures, GeneratorRedrawsTheCommittedFilesByteForByte)
{
#if JUCE_WINDOWS
    // GTEST_SKIP returns from the test, so nothing below runs on Windows.
    GTEST_SKIP() << "the generator is a Python and Cairo program of the build machine's";
#endif
    const auto out = juce::File::createTempFile ("pictures");
    // The unused temporary name is made a folder for the generator to write into.
    ASSERT_TRUE (out.createDirectory());
    // A sample: the first, middle and next-to-last knob frames and the three large pictures.
    const juce::StringArray names { "knob_000.png", "knob_150.png",        "knob_299.png",
                                    "floor.png",    "effect_base_off.png", "effect_base_on.png" };
    juce::StringArray command { "/usr/bin/python3",
                                juce::File (VELMARIND_SOURCE_DIR).getChildFile ("tools/pictures/generate.py").getFullPathName(),
                                "--out", out.getFullPathName() };
    command.addArray (names);

    juce::ChildProcess generator;
    ASSERT_TRUE (generator.start (command));
    // Reads until the generator ends, so the exit code is final; its output goes into the failure
    // message.
    const auto output = generator.readAllProcessOutput();
    ASSERT_EQ (generator.getExitCode(), 0u) << output;

    for (const auto& name : names)
    {
        SCOPED_TRACE (name);
        juce::MemoryBlock redrawn, committed;
        ASSERT_TRUE (out.getChildFile (name).loadFileAsData (redrawn));
        ASSERT_TRUE (resourcesFolder().getChildFile (name).loadFileAsData (committed));
        // Byte-identical files pass outright.
        if (redrawn == committed)
            continue;
        // Differing bytes are allowed only on a system other than the one the pictures were drawn
        // on, and then only within the limits below.
        EXPECT_FALSE (drawnWithTheSameTextRasteriser()) << "same libraries, different bytes";
        const auto difference = differenceBetween (redrawn, committed);
        EXPECT_LT (difference.strayShare, 0.015);
        EXPECT_LT (difference.meanLevels, 1.0);
    }
    // Reached only when no ASSERT failed; a failed ASSERT returns earlier and leaves the folder
    // behind.
    out.deleteRecursively();
}

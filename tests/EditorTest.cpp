// The editor, its panel, knob and picture layers, driven in-process on the message
// thread, as the plug-in wrapper would.

#include "PluginEditor.h"

#include <BinaryData.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <limits>

// JUCE's own message-queue step (the plug-in builds without modal loops, so
// MessageManager::runDispatchLoopUntil is not there to pump the queue).
namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
// Dispatches until the queue reports that nothing was pending, so anything posted asynchronously
// has run before the checks.
void dispatchPendingMessages()
{
    while (juce::detail::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

// Writes the stored threshold and on/off before the GUI exists, so the GUI opens on them.
struct Panel
{
    explicit Panel (float storedThresholdDb, bool on = true)
    {
        processor.writeThreshold (storedThresholdDb);
        processor.writeOnOff (on);
        gui = std::make_unique<AppGUI> (processor);
        gui->setSize (283, 385);
        gui->setVisible (true);
    }

    // Compares Image handles, which match when they share pixel data. Returns -1 when no frame is
    // selected.
    int selectedFrame() const
    {
        for (int k = 0; k < KnobImage::frameCount; ++k)
            if (gui->knobImage.currentFrame == gui->knobImage.frames[static_cast<size_t> (k)])
                return k;
        return -1;
    }

    bool showsOnPicture() const { return gui->effectBaseImage.currentPicture == gui->effectBaseImage.onPicture; }
    bool showsOffPicture() const { return gui->effectBaseImage.currentPicture == gui->effectBaseImage.offPicture; }

    VelmarindAudioProcessor processor;
    std::unique_ptr<AppGUI> gui;
};

// Compares rows with memcmp over width × pixelStride bytes, so padding at the end of a row is
// ignored. Null images or differing sizes or formats never count as the same.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.isNull() || b.isNull() || a.getBounds() != b.getBounds() || a.getFormat() != b.getFormat())
        return false;
    const juce::Image::BitmapData first (a, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData second (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp (first.getLinePointer (y), second.getLinePointer (y),
                         static_cast<size_t> (a.getWidth() * first.pixelStride)) != 0)
            return false;
    return true;
}

// Comparing bits lets NaN match NaN and tells -0 apart from +0.
std::uint32_t bitsOf (float value)
{
    std::uint32_t bits;
    std::memcpy (&bits, &value, sizeof bits);
    return bits;
}

// Sets the process's numeric locale for the scope of a test.
struct ScopedNumericLocale
{
    // The previous name is copied into a std::string, because the pointer setlocale returns may be
    // overwritten by the next call. active stays false when the locale is not installed.
    explicit ScopedNumericLocale (const char* name) : previous (std::setlocale (LC_NUMERIC, nullptr))
    {
        active = std::setlocale (LC_NUMERIC, name) != nullptr;
    }
    ~ScopedNumericLocale() { std::setlocale (LC_NUMERIC, previous.c_str()); }
    std::string previous;
    bool active = false;
};
} // namespace

TEST (Knob, SelectsTheFrameForAValue)
{
    struct Case
    {
        float value;
        int frame;
    };
    // The expected frames follow floor(value × 301), clamped to 0..300. For example, 0.0033 × 301
    // = 0.99 gives 0, 0.00333 × 301 = 1.002 gives 1, and 1.0 gives 301, clamped to 300. NaN maps
    // to 0.
    const Case cases[] { { 0.0f, 0 },
                         { 0.0033f, 0 },
                         { 0.00333f, 1 },
                         { 0.5f, 150 },
                         { 0.58f, 174 },
                         { 0.99f, 297 },
                         { 0.9966f, 299 },
                         { 0.9967f, 300 },
                         { 1.0f, 300 },
                         { -0.2f, 0 },
                         { 1.3f, 300 },
                         { std::numeric_limits<float>::quiet_NaN(), 0 },
                         { std::numeric_limits<float>::infinity(), 300 },
                         { -std::numeric_limits<float>::infinity(), 0 } };
    KnobImage knob;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        knob.updateImage (c.value);
        // The static rule and the frame updateImage picks must agree for every case.
        EXPECT_EQ (KnobImage::frameIndexFor (c.value, 0.0f, 1.0f, 301.0f), c.frame);
        EXPECT_TRUE (knob.currentFrame == knob.frames[static_cast<size_t> (c.frame)]);
    }
}

TEST (Knob, DrawsNothingBeforeAFrameIsSelectedThenTheScaledFrame)
{
    KnobImage knob;
    juce::Slider slider;
    juce::Image canvas (juce::Image::ARGB, 77, 77, true);
    {
        juce::Graphics g (canvas);
        knob.drawRotarySlider (g, 0, 0, 77, 77, 0.5f, 0.0f, 1.0f, slider);
    }
    // Before updateImage, the draw leaves the centre transparent.
    EXPECT_EQ (canvas.getPixelAt (38, 38).getAlpha(), 0);

    knob.updateImage (0.5f);
    {
        juce::Graphics g (canvas);
        knob.drawRotarySlider (g, 0, 0, 77, 77, 0.5f, 0.0f, 1.0f, slider);
    }
    EXPECT_EQ (canvas.getPixelAt (38, 38).getAlpha(), 255);
    // With a frame, the centre is opaque while the corner stays clear.
    EXPECT_EQ (canvas.getPixelAt (0, 0).getAlpha(), 0);
}

TEST (Knob, SharesDecodedFramesWithTheImageCache)
{
    KnobImage first, second;
    // Both instances decode separately, yet each frame must share pixel data, so decoding goes
    // through the shared cache.
    first.decodeAllFrames();
    second.decodeAllFrames();
    for (size_t k = 0; k < first.frames.size(); ++k)
    {
        ASSERT_TRUE (first.frames[k].isValid());
        ASSERT_EQ (first.frames[k].getWidth(), 221);
        ASSERT_EQ (first.frames[k].getPixelData(), second.frames[k].getPixelData()) << k;
    }
    int size = 0;
    // The cache entry for the embedded PNG of frame 123 must be the very image the knob holds.
    const auto* data = Velmarind_1_0_0_BinaryData::getNamedResource ("knob_123_png", size);
    EXPECT_EQ (juce::ImageCache::getFromMemory (data, size).getPixelData(), first.frames[123].getPixelData());
}

// Right after a cold open (nothing in the image cache) the frames are still being
// decoded in the background; a sweep over every position, up and back down, must show
// at each step exactly the frame the rule selects, never a blank or an earlier one.
TEST (Knob, ShowsExactlyTheSelectedFrameDuringASweepRightAfterAColdOpen)
{
    // Empties the cache so the panel starts cold and must decode in the background.
    juce::ImageCache::releaseUnusedImages();
    Panel panel (-42.05f);
    auto& knob = panel.gui->thresholdKnob;

    // Up through all 301 frames, then down from 300 in steps of 7.
    std::vector<int> sweep;
    for (int frame = 0; frame < KnobImage::frameCount; ++frame)
        sweep.push_back (frame);
    for (int frame = KnobImage::frameCount - 1; frame >= 0; frame -= 7)
        sweep.push_back (frame);

    for (const auto frame : sweep)
    {
        // (frame + 0.5) / 301 puts the value in the middle of that frame's slice. For frame 75
        // that is 75.5 / 301 ≈ 0.2508.
        knob.setValue ((frame + 0.5) / KnobImage::frameCount, juce::sendNotificationSync);
        ASSERT_EQ (panel.selectedFrame(), frame);
        const auto& shown = panel.gui->knobImage.currentFrame;
        ASSERT_TRUE (shown.isValid()) << "blank at frame " << frame;

        int size = 0;
        const auto* png =
            Velmarind_1_0_0_BinaryData::getNamedResource (juce::String::formatted ("knob_%03d_png", frame).toRawUTF8(), size);
        // Compared against a fresh decode of the same PNG, not against the cache.
        ASSERT_TRUE (samePixels (shown, juce::ImageFileFormat::loadFrom (png, static_cast<size_t> (size)))) << "frame " << frame;
    }
}

// Closing the editor while its frames are still being decoded in the background
// returns at once and leaves nothing behind (the sanitizer trees check the threads
// and the memory). "At once" is measured against decoding the whole sweep in the same
// process, so a busy machine or a sanitizer slows both alike: a close waits for the
// frame in hand, a small part of the sweep, never for the rest of the sweep.
TEST (Knob, ClosingWhileFramesAreDecodedReturnsPromptly)
{
    // The baseline is a serial decode of all 301 frames in this process.
    auto sweep = juce::Time::getMillisecondCounterHiRes();
    for (int frame = 0; frame < KnobImage::frameCount; ++frame)
    {
        int size = 0;
        const auto* png =
            Velmarind_1_0_0_BinaryData::getNamedResource (juce::String::formatted ("knob_%03d_png", frame).toRawUTF8(), size);
        ASSERT_TRUE (juce::ImageFileFormat::loadFrom (png, static_cast<size_t> (size)).isValid());
    }
    sweep = juce::Time::getMillisecondCounterHiRes() - sweep;

    std::vector<double> closing;
    for (int round = 0; round < 20; ++round)
    {
        // Each round starts with a cold cache, so the new editor is mid-decode when it is reset.
        juce::ImageCache::releaseUnusedImages();
        VelmarindAudioProcessor processor;
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        // Only the reset is timed, not the construction.
        const auto started = juce::Time::getMillisecondCounterHiRes();
        editor.reset();
        closing.push_back (juce::Time::getMillisecondCounterHiRes() - started);
    }
    std::sort (closing.begin(), closing.end());
    // After sorting, the median close must stay under 1/20 of the sweep and the slowest under 1/2
    // of it.
    EXPECT_LT (closing[closing.size() / 2], sweep / 20) << "the median close, against a sweep of " << sweep << " ms";
    EXPECT_LT (closing.back(), sweep / 2) << "the slowest close, against a sweep of " << sweep << " ms";
}

TEST (Layers, BodyBoxFollowsTheLayerSize)
{
    struct Case
    {
        int w, h;
        juce::Rectangle<int> box;
    };
    // The expected box sizes are 0.9 × the layer's size, truncated: 283 × 0.9 = 254.7 gives 254,
    // and 385 × 0.9 = 346.5 gives 346. x is half the width left over, truncated: (283 - 254) / 2
    // gives 14.
    const Case cases[] { { 283, 385, { 14, 23, 254, 346 } },
                         { 730, 1025, { 36, 61, 657, 922 } },
                         { 1200, 1629, { 60, 97, 1080, 1466 } } };
    for (const auto& c : cases)
        EXPECT_EQ (EffectBaseImage::bodyBoxFor (c.w, c.h, 0.9f), c.box) << c.w << " x " << c.h;
}

TEST (Layers, PaintTheirPicturesWhereTheyBelong)
{
    FloorImage floor;
    EffectBaseImage body;
    floor.setSize (283, 385);
    body.setSize (283, 385);
    juce::Image canvas (juce::Image::ARGB, 283, 385, true);
    {
        juce::Graphics g (canvas);
        // The floor is painted first as the backdrop, then the body on top, in the order the panel
        // stacks them.
        floor.paintEntireComponent (g, false);
        body.paintEntireComponent (g, false);
    }
    EXPECT_EQ (canvas.getPixelAt (2, 2).getAlpha(), 255);   // backdrop everywhere
    EXPECT_GT (canvas.getPixelAt (141, 200).getRed(), 120); // red pedal in the middle
    EXPECT_LT (canvas.getPixelAt (141, 200).getGreen(), 80);
    EXPECT_LT (canvas.getPixelAt (141, 380).getRed(), 60); // dark floor below the pedal
}

TEST (Panel, LaysOutItsChildrenProportionally)
{
    struct Case
    {
        int w, h;
        juce::Rectangle<int> readout, knob, onOff, link;
        float readoutFont;
    };
    // The second size is about 1.48 times the first. Bounds and font height scale by about that
    // ratio: 77 to 114 and 11.55 to 17.04.
    const Case cases[] {
        { 283, 385, { 110, 209, 70, 17 }, { 106, 130, 77, 77 }, { 106, 257, 79, 64 }, { 70, 365, 141, 19 }, 11.55f },
        { 418, 568, { 163, 309, 104, 26 }, { 157, 193, 114, 114 }, { 156, 380, 117, 95 }, { 104, 539, 209, 28 }, 17.04f }
    };
    Panel panel (-42.05f);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.w);
        panel.gui->setSize (c.w, c.h);
        EXPECT_EQ (panel.gui->thresholdReadout.getBounds(), c.readout);
        EXPECT_EQ (panel.gui->thresholdKnob.getBounds(), c.knob);
        EXPECT_EQ (panel.gui->onOffButton.getBounds(), c.onOff);
        EXPECT_EQ (panel.gui->websiteLink.getBounds(), c.link);
        // Both picture layers fill the whole panel.
        EXPECT_EQ (panel.gui->floorImage.getBounds(), juce::Rectangle<int> (0, 0, c.w, c.h));
        EXPECT_EQ (panel.gui->effectBaseImage.getBounds(), juce::Rectangle<int> (0, 0, c.w, c.h));
        EXPECT_FLOAT_EQ (panel.gui->thresholdReadout.getFont().getHeight(), c.readoutFont);
    }
}

TEST (Panel, ReadoutTextIsTheSameInEveryLocale)
{
    struct Case
    {
        double value;
        const char* text;
    };
    // A value of 0..1 maps to -100..0 dB, and the expected texts cut toward zero at one decimal.
    // For example, 0.5804 gives -41.96 dB, shown as -41.9, and 0.9996 gives -0.04, shown as
    // "-0.0".
    const Case cases[] { { 0.0, "-100.0 dB" },  { 1.0, "0.0 dB" },
                         { 0.5, "-50.0 dB" },   { 0.5804, "-41.9 dB" },
                         { 0.9996, "-0.0 dB" }, { static_cast<double> (-42.05f / 100.0f + 1.0f), "-42.0 dB" } };
    // de_DE.UTF-8 uses a comma as its decimal separator, yet the text must keep a point.
    for (const auto* locale : { "C", "de_DE.UTF-8" })
    {
        SCOPED_TRACE (locale);
        const ScopedNumericLocale scoped (locale);
        // A missing locale fails the test rather than skipping it.
        ASSERT_TRUE (scoped.active) << "locale " << locale << " is not installed";
        for (const auto& c : cases)
            EXPECT_EQ (AppGUI::readoutTextFor (c.value), c.text) << c.value;
    }
}

TEST (Panel, OpensOnTheStoredThreshold)
{
    struct Case
    {
        const char* name;
        float stored;
        double knob;
        int frame;
        const char* readout;
        float afterwards;
    };
    // The knob sits at stored / 100 + 1, clamped to 0..1, with NaN at 0. The afterwards column
    // shows that only the 5 dB value becomes 0 dB once messages run; -130 dB and NaN stay stored
    // as they were.
    const Case cases[] {
        { "default", -42.05f, static_cast<double> (-42.05f / 100.0f + 1.0f), 174, "-42.0 dB", -42.05f },
        { "bottom of the range", -100.0f, 0.0, 0, "-100.0 dB", -100.0f },
        { "above the range", 5.0f, 1.0, 300, "0.0 dB", 0.0f },
        { "below the range", -130.0f, 0.0, 0, "-100.0 dB", -130.0f },
        { "not a number", std::numeric_limits<float>::quiet_NaN(), 0.0, 0, "-100.0 dB", std::numeric_limits<float>::quiet_NaN() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Panel panel (c.stored);
        EXPECT_EQ (panel.gui->thresholdKnob.getValue(), c.knob);
        EXPECT_EQ (panel.selectedFrame(), c.frame);
        EXPECT_EQ (panel.gui->thresholdReadout.getText(), c.readout);

        // Runs whatever the editor posted on opening, then checks that the stored value, readout
        // and frame hold.
        dispatchPendingMessages();
        EXPECT_EQ (bitsOf (panel.processor.readThreshold()), bitsOf (c.afterwards));
        EXPECT_EQ (panel.gui->thresholdReadout.getText(), c.readout);
        EXPECT_EQ (panel.selectedFrame(), c.frame);
    }
}

TEST (Panel, LiveControlsLandOnTheMarksPrintedOnThePedal)
{
    for (const auto width : { 283, 418, 1200 })
    {
        SCOPED_TRACE (width);
        Panel panel (-42.05f);
        // The height comes from the aspect ratio, truncated to an int.
        const auto height = static_cast<int> (width / VelmarindAudioProcessorEditor::aspectRatio);
        panel.gui->setSize (width, height);
        // Only the body layer is painted, so the checks see what the picture prints under each
        // live control.
        juce::Image body (juce::Image::ARGB, width, height, true);
        {
            juce::Graphics g (body);
            panel.gui->effectBaseImage.paintEntireComponent (g, false);
        }
        auto isPedalRed = [] (juce::Colour c) { return c.getRed() > 110 && c.getGreen() < 70 && c.getBlue() < 70; };
        auto isDark = [] (juce::Colour c) { return c.getBrightness() < 0.2f && c.getAlpha() == 255; };

        const auto readout = panel.gui->thresholdReadout.getBounds().toFloat();
        // Three points across the readout's middle row must be dark and opaque.
        for (const auto fx : { 0.2f, 0.5f, 0.8f })
            EXPECT_TRUE (isDark (body.getPixelAt (juce::roundToInt (readout.getX() + fx * readout.getWidth()),
                                                  juce::roundToInt (readout.getCentreY()))));

        const auto knob = panel.gui->thresholdKnob.getBounds().toFloat();
        EXPECT_TRUE (isPedalRed (body.getPixelAt (juce::roundToInt (knob.getCentreX()), juce::roundToInt (knob.getCentreY()))));
        // A bright scale mark is expected 6 % of the knob's height above its top edge.
        const auto scaleTop =
            body.getPixelAt (juce::roundToInt (knob.getCentreX()), juce::roundToInt (knob.getY() - 0.06f * knob.getHeight()));
        EXPECT_GT (scaleTop.getBrightness(), 0.75f) << "no scale mark above the knob";

        const auto footswitch = panel.gui->onOffButton.getBounds().toFloat();
        for (const auto fx : { 0.25f, 0.75f })
            for (const auto fy : { 0.3f, 0.6f })
            {
                const auto c = body.getPixelAt (juce::roundToInt (footswitch.getX() + fx * footswitch.getWidth()),
                                                juce::roundToInt (footswitch.getY() + fy * footswitch.getHeight()));
                // Points at a quarter and three quarters of the width, and 30 % and 60 % of the
                // height, must be darker than 0.45 and not pedal red.
                EXPECT_TRUE (! isPedalRed (c) && c.getBrightness() < 0.45f) << "no footswitch under the click area";
            }
    }
}

TEST (Panel, TurningTheKnobSetsTheThresholdFrameAndReadout)
{
    Panel panel (-42.05f);
    dispatchPendingMessages();
    // 0.25 gives -75 dB, and floor(0.25 × 301) = 75 gives the frame.
    panel.gui->thresholdKnob.setValue (0.25, juce::sendNotificationSync);
    EXPECT_EQ (panel.processor.readThreshold(), -75.0f);
    EXPECT_EQ (panel.selectedFrame(), 75);
    EXPECT_EQ (panel.gui->thresholdReadout.getText(), "-75.0 dB");

    juce::MemoryBlock saved;
    panel.processor.getStateInformation (saved);
    // The first four bytes of the saved state are the threshold's little-endian bits.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (saved.getData()), bitsOf (-75.0f));
}

TEST (Panel, FootswitchAreaTogglesTheGateAndTheLamp)
{
    Panel panel (-42.05f);
    auto& area = panel.gui->onOffButton;
    const auto bounds = area.getBounds();
    // getBottomRight is one past the area, hence the minus one. The corners and centre must all
    // hit the button itself.
    for (const auto point : { bounds.getTopLeft(), bounds.getBottomRight() - juce::Point<int> (1, 1), bounds.getCentre() })
        EXPECT_EQ (panel.gui->getComponentAt (point), &area) << point.toString();

    EXPECT_TRUE (panel.showsOnPicture());
    // The pixel-data pointer is kept to show that switching back reuses the same decoded picture.
    const auto onPixels = panel.gui->effectBaseImage.onPicture.getPixelData();
    area.triggerClick();
    dispatchPendingMessages();
    EXPECT_FALSE (panel.processor.readOnOff());
    EXPECT_TRUE (panel.showsOffPicture());

    area.triggerClick();
    dispatchPendingMessages();
    EXPECT_TRUE (panel.processor.readOnOff());
    EXPECT_TRUE (panel.showsOnPicture());
    EXPECT_EQ (panel.gui->effectBaseImage.onPicture.getPixelData(), onPixels); // nothing decoded again
}

TEST (Panel, LinkPointsAtTheMakerAndLeavesTheGateAlone)
{
    Panel panel (-42.05f);
    EXPECT_EQ (panel.gui->websiteLink.getURL().toString (false), juce::URL (JucePlugin_ManufacturerWebsite).toString (false));
    EXPECT_EQ (panel.gui->websiteLink.getButtonText(), juce::URL (JucePlugin_ManufacturerWebsite).getDomain());
    // Calls the click handler directly. The on/off state and picture must stay as they were.
    panel.gui->buttonClicked (&panel.gui->websiteLink);
    EXPECT_TRUE (panel.processor.readOnOff());
    EXPECT_TRUE (panel.showsOnPicture());
}

TEST (Panel, FollowsAStateRestoredWhileOpen)
{
    Panel panel (-42.05f);
    dispatchPendingMessages();

    juce::MemoryOutputStream blob;
    blob.writeFloat (-61.0f);
    blob.writeFloat (0.0f);
    // Restores -61 dB with the gate off while the editor is open.
    panel.processor.setStateInformation (blob.getData(), static_cast<int> (blob.getDataSize()));
    dispatchPendingMessages();

    // -61 / 100 + 1 = 0.39, and floor(0.39 × 301) = 117 gives the frame.
    EXPECT_NEAR (panel.gui->thresholdKnob.getValue(), 0.39, 1e-6);
    EXPECT_EQ (panel.selectedFrame(), 117);
    EXPECT_EQ (panel.gui->thresholdReadout.getText(), "-61.0 dB");
    EXPECT_TRUE (panel.showsOffPicture());
    EXPECT_EQ (panel.processor.readThreshold(), -61.0f); // shown, not written back

    panel.gui->onOffButton.triggerClick(); // the next click toggles from the restored state
    dispatchPendingMessages();
    EXPECT_TRUE (panel.processor.readOnOff());
    EXPECT_TRUE (panel.showsOnPicture());
}

TEST (Panel, UsesARealFontForTheLink)
{
    // Each list pairs DejaVu Sans with one other font, and the other is expected.
    EXPECT_EQ (AppGUI::linkTypefaceFor ({ "DejaVu Sans", "Arial" }), "Arial");
    EXPECT_EQ (AppGUI::linkTypefaceFor ({ "DejaVu Sans", "Liberation Sans" }), "Liberation Sans");
    // Whatever the system offers, the choice must be one of its installed fonts.
    const auto installed = AppGUI::linkTypefaceFor (juce::Font::findAllTypefaceNames());
    EXPECT_TRUE (juce::Font::findAllTypefaceNames().contains (installed)) << installed;
}

TEST (Editor, InitialSizeComesFromTheScreen)
{
    struct Case
    {
        std::optional<double> userAreaHeight;
        int w, h;
    };
    // The expected heights are userAreaHeight × 0.65, truncated, and the widths that height ×
    // 0.7364, truncated. For example, 875 × 0.65 = 568.75 gives 568, and 568 × 0.7364 gives 418. A
    // screen of 461, which would give 299, or no screen at all, gives 283 × 385.
    const Case cases[] { { 875.0, 418, 568 }, { 1055.0, 504, 685 }, { 1415.0, 677, 919 },   { 800.0, 382, 520 },
                         { 462.0, 221, 300 }, { 461.0, 283, 385 },  { 3000.0, 1435, 1950 }, { std::nullopt, 283, 385 } };
    for (const auto& c : cases)
    {
        const auto size = VelmarindAudioProcessorEditor::initialSizeFor (c.userAreaHeight);
        EXPECT_EQ (static_cast<int> (size.x), c.w) << c.userAreaHeight.value_or (-1);
        EXPECT_EQ (static_cast<int> (size.y), c.h) << c.userAreaHeight.value_or (-1);
    }
}

TEST (Editor, ResizesWithinLimitsAtAFixedAspectRatio)
{
    VelmarindAudioProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    ASSERT_NE (editor, nullptr);
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_TRUE (editor->isResizable());

    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    // Limits are 200 × 271 up to 1200 × 1629, with the fixed ratio checked to the exact double.
    EXPECT_EQ (constrainer->getMinimumWidth(), 200);
    EXPECT_EQ (constrainer->getMinimumHeight(), 271);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1200);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1629);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 0.7363636493682861);

    // Each request (too small, too wide, and square) is passed through the constrainer before
    // setBounds, then must fall within the width limits at the fixed ratio.
    for (const auto request : { juce::Rectangle<int> (0, 0, 100, 100), { 0, 0, 5000, 800 }, { 0, 0, 600, 600 } })
    {
        auto bounds = request;
        constrainer->checkBounds (bounds, editor->getBounds(), juce::Desktop::getInstance().getDisplays().getTotalBounds (true),
                                  false, false, true, true);
        editor->setBounds (bounds);
        EXPECT_GE (bounds.getWidth(), 200);
        EXPECT_LE (bounds.getWidth(), 1200);
        EXPECT_NEAR (static_cast<double> (bounds.getWidth()) / bounds.getHeight(), 0.73636, 0.01) << bounds.toString();
        auto& gui = dynamic_cast<VelmarindAudioProcessorEditor&> (*editor).appGUI;
        // The GUI must fill the editor after each resize.
        EXPECT_EQ (gui.getBounds(), editor->getLocalBounds());
    }
}

TEST (Editor, ReopeningLeavesTheControlStateAlone)
{
    VelmarindAudioProcessor processor;
    // Five editors open and close with their messages dispatched. The defaults of -42.05 dB and on
    // must survive.
    for (int opening = 0; opening < 5; ++opening)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        dispatchPendingMessages();
    }
    EXPECT_EQ (processor.readThreshold(), -42.05f);
    EXPECT_TRUE (processor.readOnOff());
}

// The editor as a DAW shows it: the built bundle loaded through JUCE's VST3
// hosting, its view in a real X window, clicked and dragged with XTest events.

#include "HostedPlugin.h"
#include "MemoryUse.h"
#include "PluginEditor.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "KeyTable.h"

#include <set>
#include <thread>
#include <utility>

namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
void pumpMessagesFor (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
}

// Pumps messages until the condition holds: true once it does, false if it still does
// not after ten seconds (a busy machine may be slow, not that slow).
template <typename Condition> bool pumpMessagesUntil (Condition&& condition)
{
    const auto end = juce::Time::getMillisecondCounter() + 10000;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        pumpMessagesFor (10);
    }
    return true;
}

struct SavedControls
{
    float thresholdDb;
    bool on;
};

SavedControls savedControls (juce::AudioPluginInstance& plugin)
{
    const auto state = hosted::componentState (plugin);
    if (state.getSize() < 8)
        return { std::nanf (""), false };
    const auto* bytes = static_cast<const char*> (state.getData());
    auto floatAt = [bytes] (int offset)
    {
        const auto bits = juce::ByteOrder::littleEndianInt (bytes + offset);
        float value;
        std::memcpy (&value, &bits, sizeof value);
        return value;
    };
    return { floatAt (0), floatAt (4) != 0.0f };
}

// A host window holding the plug-in's view, plus a separate X connection of the
// test's own for reading pixels and sending input, as a user's mouse would.
class HostWindow
{
public:
    explicit HostWindow (juce::AudioPluginInstance& p, int settleMilliseconds = 600) :
        plugin (p),
        window ("Host", juce::Colours::black, 0)
    {
        editor.reset (plugin.createEditorIfNeeded());
        if (editor == nullptr)
            return;
        window.setUsingNativeTitleBar (false);
        window.setTitleBarHeight (0);
        window.setContentNonOwned (editor.get(), true);
        window.setTopLeftPosition (40, 40);
        window.setVisible (true);
        window.toFront (false);
        pumpMessagesFor (settleMilliseconds);
        display = XOpenDisplay (nullptr);
    }

    ~HostWindow()
    {
        if (display != nullptr)
            XCloseDisplay (display);
        window.clearContentComponent();
        editor.reset();
        pumpMessagesFor (50);
    }

    bool isOpen() const { return editor != nullptr && display != nullptr; }
    juce::Rectangle<int> viewOnScreen() const { return editor->getScreenBounds(); }

    // Share of the view's pixels that are the pedal's red.
    double redShare() const
    {
        const auto area = viewOnScreen();
        auto* image =
            XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(), static_cast<unsigned> (area.getWidth()),
                       static_cast<unsigned> (area.getHeight()), AllPlanes, ZPixmap);
        if (image == nullptr)
            return 0.0;
        long red = 0;
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
            {
                const auto pixel = XGetPixel (image, x, y);
                const auto r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
                red += (r > 120 && g < 70 && b < 70);
            }
        XDestroyImage (image);
        return static_cast<double> (red) / (area.getWidth() * area.getHeight());
    }

    void click (juce::Point<int> inView)
    {
        moveTo (inView);
        XTestFakeButtonEvent (display, 1, True, CurrentTime);
        XTestFakeButtonEvent (display, 1, False, CurrentTime);
        XFlush (display);
        pumpMessagesFor (300);
    }

    void drag (juce::Point<int> from, juce::Point<int> to)
    {
        moveTo (from);
        XTestFakeButtonEvent (display, 1, True, CurrentTime);
        XFlush (display);
        pumpMessagesFor (50);
        for (int step = 1; step <= 20; ++step)
        {
            moveTo (from + (to - from) * step / 20);
        }
        XTestFakeButtonEvent (display, 1, False, CurrentTime);
        XFlush (display);
        pumpMessagesFor (300);
    }

    void press (juce::Point<int> inView)
    {
        moveTo (inView);
        XTestFakeButtonEvent (display, 1, True, CurrentTime);
        XFlush (display);
        pumpMessagesFor (50);
    }

    void release()
    {
        XTestFakeButtonEvent (display, 1, False, CurrentTime);
        XFlush (display);
        pumpMessagesFor (100);
    }

    // The host hands the keyboard to its plug-in's view.
    void giveKeyboardToView()
    {
        const auto centre = viewOnScreen().getCentre();
        keytable::focusWindowAt (display, centre.x, centre.y);
        pumpMessagesFor (100);
    }

    void pressKey (KeySym key, bool shift) { keytable::pressKey (display, key, shift); }

    void moveTo (juce::Point<int> inView)
    {
        const auto onScreen = viewOnScreen().getPosition() + inView;
        XTestFakeMotionEvent (display, -1, onScreen.x, onScreen.y, CurrentTime);
        XFlush (display);
        pumpMessagesFor (20);
    }

    // What the screen shows in an area of the view, as opaque RGB.
    juce::Image capture (juce::Rectangle<int> inView) const
    {
        const auto area = inView + viewOnScreen().getPosition();
        juce::Image result (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
        auto* image =
            XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(), static_cast<unsigned> (area.getWidth()),
                       static_cast<unsigned> (area.getHeight()), AllPlanes, ZPixmap);
        if (image == nullptr)
            return {};
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                result.setPixelAt (x, y, juce::Colour (static_cast<juce::uint32> (XGetPixel (image, x, y) | 0xff000000u)));
        XDestroyImage (image);
        return result;
    }

private:
    juce::AudioPluginInstance& plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    juce::DocumentWindow window;
    Display* display = nullptr;
};

// Where the panel puts its controls in a view of the given size.
std::unique_ptr<AppGUI> layoutFor (VelmarindAudioProcessor& processor, juce::Rectangle<int> view)
{
    auto panel = std::make_unique<AppGUI> (processor);
    panel->setSize (view.getWidth(), view.getHeight());
    return panel;
}

} // namespace

TEST (HostedEditor, OpensAtTheScreenSizeAndShowsThePedal)
{
    auto plugin = hosted::loadBundle();
    ASSERT_NE (plugin, nullptr);
    ASSERT_TRUE (plugin->hasEditor());
    HostWindow host (*plugin);
    ASSERT_TRUE (host.isOpen());

    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    const auto expected = VelmarindAudioProcessorEditor::initialSizeFor (display->userArea.getHeight());
    EXPECT_EQ (host.viewOnScreen().getWidth(), static_cast<int> (expected.x));
    // The wrapper may round the height to the fixed aspect ratio.
    EXPECT_NEAR (host.viewOnScreen().getHeight(), static_cast<int> (expected.y), 1);
    EXPECT_GT (host.redShare(), 0.25) << "the pedal is not on screen";
}

TEST (HostedEditor, FootswitchAndKnobRespondToTheMouse)
{
    auto plugin = hosted::loadBundle();
    ASSERT_NE (plugin, nullptr);
    HostWindow host (*plugin);
    ASSERT_TRUE (host.isOpen());
    pumpMessagesFor (200); // the panel's first write-back of the threshold

    VelmarindAudioProcessor layoutOnly;
    const auto panel = layoutFor (layoutOnly, host.viewOnScreen());
    const auto before = savedControls (*plugin);
    ASSERT_TRUE (before.on);

    const auto footswitch = panel->onOffButton.getBounds();
    host.click (footswitch.getTopLeft() + juce::Point<int> (3, 3));
    EXPECT_TRUE (pumpMessagesUntil ([&] { return ! savedControls (*plugin).on; })) << "the first click did not switch off";
    host.click (footswitch.getCentre());
    EXPECT_TRUE (pumpMessagesUntil ([&] { return savedControls (*plugin).on; })) << "the second click did not switch on";

    const auto knob = panel->thresholdKnob.getBounds().getCentre();
    host.drag (knob, knob - juce::Point<int> (0, 120));
    EXPECT_TRUE (pumpMessagesUntil ([&] { return savedControls (*plugin).thresholdDb > before.thresholdDb + 5.0f; }))
        << savedControls (*plugin).thresholdDb;
    host.drag (knob, knob + juce::Point<int> (0, 600));
    EXPECT_TRUE (pumpMessagesUntil ([&] { return savedControls (*plugin).thresholdDb == -100.0f; }))
        << savedControls (*plugin).thresholdDb;
}

bool writePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream stream (file);
    return stream.openedOk() && juce::PNGImageFormat().writeImageToStream (image, stream);
}

// Where two pictures of the same size differ by more than the few levels that redrawing
// a part of the knob's picture over the pedal may round differently.
juce::Rectangle<int> differingArea (const juce::Image& a, const juce::Image& b)
{
    auto differ = [] (juce::Colour p, juce::Colour q)
    {
        return std::abs (p.getRed() - q.getRed()) > 8 || std::abs (p.getGreen() - q.getGreen()) > 8 ||
               std::abs (p.getBlue() - q.getBlue()) > 8;
    };
    juce::Rectangle<int> area;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (differ (a.getPixelAt (x, y), b.getPixelAt (x, y)))
                area = area.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : area.getUnion ({ x, y, 1, 1 });
    return area;
}

// The keys of a keyboard user, as real X key events, into the editor a host has given
// the keyboard: after each, the plug-in's saved state holds what the table says. The
// focused control shows a ring that fits the artwork, and only once keys are in use:
// pictures of the editor unfocused, with the knob focused and with the footswitch
// focused go to the build's focus-ring folder, and differ only where the ring is.
TEST (HostedEditor, KeysWorkTheKnobAndFootswitchAndShowWhereTheFocusIs)
{
    auto plugin = hosted::loadBundle();
    ASSERT_NE (plugin, nullptr);
    HostWindow host (*plugin);
    ASSERT_TRUE (host.isOpen());
    pumpMessagesFor (200);
    const auto view = host.viewOnScreen().withZeroOrigin();
    VelmarindAudioProcessor layoutOnly;
    const auto panel = layoutFor (layoutOnly, view);
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("focus-ring");
    ASSERT_TRUE (folder.createDirectory());

    const auto unfocused = host.capture (view);
    host.giveKeyboardToView();
    EXPECT_EQ (differingArea (unfocused, host.capture (view)), juce::Rectangle<int>())
        << "the editor changed when it took the keyboard, before any key";

    // Round the controls once (the knob has the keyboard), picturing the knob and the footswitch.
    const std::vector<std::tuple<bool, const juce::Component*, const char*>> round {
        { true, &panel->websiteLink, nullptr },
        { false, &panel->thresholdKnob, "knob-focused.png" },
        { false, &panel->onOffButton, "footswitch-focused.png" },
        { false, &panel->websiteLink, nullptr },
        { false, &panel->thresholdKnob, nullptr },
    };
    for (const auto& [shift, control, pictureName] : round)
    {
        host.pressKey (XK_Tab, shift);
        if (pictureName == nullptr)
            continue;
        const auto ring = panel->focusRingAround (*control).expanded (3.0f).toNearestIntEdges();
        juce::Image picture;
        EXPECT_TRUE (pumpMessagesUntil (
            [&]
            {
                picture = host.capture (view);
                const auto area = differingArea (unfocused, picture);
                return ! area.isEmpty() && ring.contains (area);
            }))
            << "the ring around " << control->getTitle() << " should be the only change: the pictures differ in "
            << differingArea (unfocused, picture).toString() << ", the ring is in " << ring.toString();
        writePng (unfocused, folder.getChildFile ("unfocused.png"));
        writePng (picture, folder.getChildFile (pictureName));
    }

    for (const auto& step : keytable::steps())
    {
        host.pressKey (step.key, step.shift);
        const auto expected = keytable::thresholdFor (step.tenths);
        EXPECT_TRUE (pumpMessagesUntil (
            [&]
            {
                const auto saved = savedControls (*plugin);
                return saved.thresholdDb == expected && saved.on == step.on;
            }))
            << step.keys << ": the gate holds " << savedControls (*plugin).thresholdDb << " dB, "
            << (savedControls (*plugin).on ? "on" : "off") << "; expected " << expected << " dB, " << (step.on ? "on" : "off");
    }

    // The mouse works on as before.
    host.click (panel->onOffButton.getBounds().getCentre());
    EXPECT_TRUE (pumpMessagesUntil ([&] { return savedControls (*plugin).on; })) << "a click after the keys did not switch on";
}

namespace
{
// The knob's frames are decoded in the background while an editor is open, and kept for
// later editors: holds one open until the process's memory stops growing (three steady
// looks in a row; up to 30 s, as a busy machine decodes slowly), so that what a memory
// test measures is the editors, not the decoding.
void waitForTheKnobsFrames (juce::AudioPluginInstance& plugin)
{
    HostWindow window (plugin, 100);
    auto last = memoryuse::residentKilobytes();
    for (int look = 0, steady = 0; look < 150 && steady < 3; ++look)
    {
        pumpMessagesFor (200);
        const auto now = memoryuse::residentKilobytes();
        steady = now - last < 256 ? steady + 1 : 0;
        last = now;
    }
}
} // namespace

TEST (HostedEditor, OpensAndClosesRepeatedlyWithoutGrowing)
{
    auto plugin = hosted::loadBundle();
    ASSERT_NE (plugin, nullptr);
    // Steady state first: the editor decodes its knob frames in the background after
    // it opens, and the image cache keeps them for the next opening.
    waitForTheKnobsFrames (*plugin);
    for (int warmUp = 0; warmUp < 3; ++warmUp)
        HostWindow host (*plugin, 100);

    const auto before = memoryuse::residentKilobytes();
    for (int opening = 0; opening < 50; ++opening)
    {
        HostWindow host (*plugin, 60);
        ASSERT_TRUE (host.isOpen());
    }
    EXPECT_LT (memoryuse::growthSince (before), 8 * 1024) << "kB grown over 50 openings";
}

TEST (HostedEditor, SeveralInstancesShowEditorsAtOnce)
{
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> plugins;
    for (int i = 0; i < 3; ++i)
    {
        plugins.push_back (hosted::loadBundle());
        ASSERT_NE (plugins.back(), nullptr);
    }
    waitForTheKnobsFrames (*plugins.front());

    long before = 0;
    for (int round = 0; round < 12; ++round)
    {
        if (round == 2)
            before = memoryuse::residentKilobytes();
        std::vector<std::unique_ptr<HostWindow>> windows;
        for (auto& plugin : plugins)
            windows.push_back (std::make_unique<HostWindow> (*plugin, 40));
        for (auto& window : windows)
            ASSERT_TRUE (window->isOpen());
        // Under the sanitizers drawing is slow: give the pedal up to two seconds.
        for (int wait = 0; wait < 50 && windows.back()->redShare() <= 0.25; ++wait)
            pumpMessagesFor (40);
        EXPECT_GT (windows.back()->redShare(), 0.25);
    }
    EXPECT_LT (memoryuse::growthSince (before), 8 * 1024) << "kB grown over 10 rounds of three editors";
}

// Pixels that differ where the knob's picture is opaque. Around it, the pedal shows
// through, and JUCE's renderer steps through the scaled pedal picture from the edge of
// each area it repaints: the same panel repainted in differently shaped areas differs
// there by a little, whereas the knob is always painted within its own bounds.
int pixelsDifferingOnTheKnob (const juce::Image& shown, const juce::Image& expected, const juce::Image& knobAlone)
{
    int differing = 0;
    for (int y = 0; y < expected.getHeight(); ++y)
        for (int x = 0; x < expected.getWidth(); ++x)
            differing += knobAlone.getPixelAt (x, y).getAlpha() == 255 &&
                         shown.getPixelAt (x, y).getARGB() != expected.getPixelAt (x, y).withAlpha (1.0f).getARGB();
    return differing;
}

// Right after the editor opens (its knob frames still being decoded in the background),
// a slow drag of the knob over its whole range: at every step the screen shows, pixel
// for pixel, the knob of the panel with the frame the knob's rule selects for the
// threshold set.
TEST (HostedEditor, KnobShowsTheSelectedFrameThroughoutADragRightAfterOpening)
{
    auto plugin = hosted::loadBundle();
    ASSERT_NE (plugin, nullptr);
    HostWindow host (*plugin, 150);
    ASSERT_TRUE (host.isOpen());

    VelmarindAudioProcessor expectedOnly;
    const auto panel = layoutFor (expectedOnly, host.viewOnScreen());
    const auto knobArea = panel->thresholdKnob.getBounds();
    const auto centre = knobArea.getCentre();
    const auto knobAt = [&] (float knobValue)
    {
        panel->thresholdKnob.setValue (knobValue, juce::sendNotificationSync);
        return std::pair { panel->createComponentSnapshot (knobArea, true, 1.0f),
                           panel->thresholdKnob.createComponentSnapshot (panel->thresholdKnob.getLocalBounds(), true, 1.0f) };
    };
    const auto [firstFrame, firstKnob] = knobAt (0.0f);
    const auto [secondFrame, secondKnob] = knobAt (1.5f / 301.0f);
    ASSERT_GT (pixelsDifferingOnTheKnob (firstFrame, secondFrame, secondKnob), 20) << "the first two frames look alike";

    host.press (centre);
    // The drag sets the knob from where it was pressed: below the start it reaches
    // -100 dB, above it 0 dB.
    int checked = 0;
    std::set<int> framesSeen;
    for (int below = 160; below >= -120; --below)
    {
        host.moveTo (centre + juce::Point<int> (0, below));

        // The view repaints at its own pace, and on a busy machine the move may reach the
        // plug-in late: the screen must come to show the panel for the threshold set.
        auto thresholdDb = 0.0f;
        auto differing = 0;
        const auto shown = pumpMessagesUntil (
            [&]
            {
                thresholdDb = savedControls (*plugin).thresholdDb;
                const auto [expected, knobAlone] = knobAt (AppGUI::knobValueFor (thresholdDb));
                differing = pixelsDifferingOnTheKnob (host.capture (knobArea), expected, knobAlone);
                return differing == 0;
            });
        framesSeen.insert (KnobImage::frameIndexFor (AppGUI::knobValueFor (thresholdDb), 0.0f, 1.0f, 301.0f));
        ASSERT_TRUE (shown) << differing << " pixels differ at " << thresholdDb << " dB, " << below << " px below the start";
        ++checked;
    }
    host.release();
    EXPECT_EQ (checked, 281);
    EXPECT_GT (framesSeen.size(), 200u) << "the drag should pass most of the knob's frames";
    EXPECT_EQ (savedControls (*plugin).thresholdDb, 0.0f);
}

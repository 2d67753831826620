// The pedal's CLAP GUI in a host of ours under Xvfb: embedded in the host's X window,
// driven by the host's timer, clicked and dragged with XTest as a user's mouse would.
// What the user does reaches the host as parameter changes inside gestures, from the
// plug-in's process(); what the host changes moves the knob, the readout and the lamp.

#include "ClapHost.h"

#include <clap/ext/gui.h>
#include <gtest/gtest.h>

// X11 after gtest: Xlib defines None.
#include "../EmbeddedView.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <thread>

namespace
{
using claphost::SentEvent;

// The host: its window holding the plug-in's GUI, its main loop firing the timers, and
// its audio thread (here the same thread) running blocks, with the events it is given.
class GuiHost : public EmbeddedView
{
public:
    explicit GuiHost (claphost::Instance& i) : instance (i)
    {
        gui = static_cast<const clap_plugin_gui_t*> (instance.plugin->get_extension (instance.plugin, CLAP_EXT_GUI));
        if (display == nullptr || gui == nullptr || ! gui->is_api_supported (instance.plugin, CLAP_WINDOW_API_X11, false) ||
            ! gui->create (instance.plugin, CLAP_WINDOW_API_X11, false))
            return;
        created = true;
        uint32_t width = 0, height = 0;
        if (gui->get_size (instance.plugin, &width, &height))
            XResizeWindow (display, parent, width, height);
        clap_window_t window {};
        window.api = CLAP_WINDOW_API_X11;
        window.x11 = parent;
        if (! gui->set_parent (instance.plugin, &window) || ! gui->show (instance.plugin))
            return;
        // Until the pedal shows, and a little longer, so that an editor sending back what
        // it was told would have done so.
        runUntil ([this] { return ! view().isEmpty() && redShare() > 0.25; });
        runFor (300);
    }

    ~GuiHost() override
    {
        if (created)
            gui->destroy (instance.plugin);
    }

    bool isOpen() const { return created && ! view().isEmpty(); }

    // The host sets a parameter (its own controls, automation) in the next block.
    void setParameter (clap_id id, double value) { pending.value (0, id, value); }

    // What the plug-in sent about a parameter, in order.
    std::vector<SentEvent> sentAbout (clap_id id) const
    {
        std::vector<SentEvent> about;
        for (const auto& event : instance.record.sent)
            if (event.id == id)
                about.push_back (event);
        return about;
    }

    // Whether the host runs blocks (a host may run none while its transport is stopped).
    bool processes = true;

private:
    void runOnce() override
    {
        takeEvents();
        instance.fireTimers();
        if (! processes)
            return std::this_thread::sleep_for (std::chrono::milliseconds (5));
        std::vector<float> left (64), right (64), outLeft (64), outRight (64);
        std::vector<const float*> in { left.data(), right.data() };
        std::vector<float*> out { outLeft.data(), outRight.data() };
        in.resize (instance.channels);
        out.resize (instance.channels);
        instance.process (in, out, 64, pending);
        pending.clear();
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    claphost::Instance& instance;
    const clap_plugin_gui_t* gui = nullptr;
    bool created = false;
    claphost::EventList pending;
};

// Where the panel lays out its controls, as fractions of the view.
constexpr double footswitchX = 0.515, footswitchY = 0.754;
constexpr double knobX = 0.515, knobY = 0.34 + 0.1375 * 283.5 / 385.0;

// The file stays loaded for all the editors opened, as a host keeps it.
class ClapUi : public testing::TestWithParam<const char*>
{
protected:
    static void SetUpTestSuite() { loaded = std::make_unique<claphost::Library>(); }
    static void TearDownTestSuite() { loaded.reset(); }

    static inline std::unique_ptr<claphost::Library> loaded;
    claphost::Library& library = *loaded;
};
} // namespace

// Dragging the knob sends the threshold as it turns, inside a gesture the host can record
// automation from; the footswitch sends the switch inside one of its own.
TEST_P (ClapUi, DrawsThePedalAndItsControlsSendGestures)
{
    claphost::Instance instance (library, GetParam(), 48000.0, 512);
    ASSERT_TRUE (instance.isValid());
    GuiHost host (instance);
    ASSERT_TRUE (host.isOpen()) << "the CLAP GUI did not open in the host's window";
    EXPECT_TRUE (instance.record.sent.empty()) << "the editor sent back what it was told";

    host.dragUp (knobX, knobY, 120);
    ASSERT_TRUE (host.runUntil (
        [&]
        {
            const auto sent = host.sentAbout (claphost::threshold);
            return ! sent.empty() && sent.back().type == CLAP_EVENT_PARAM_GESTURE_END;
        }))
        << "the drag's gesture did not end";
    const auto sent = host.sentAbout (claphost::threshold);
    EXPECT_EQ (sent.front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    std::vector<double> values;
    for (const auto& event : sent)
        if (event.type == CLAP_EVENT_PARAM_VALUE)
            values.push_back (event.value);
    ASSERT_GE (values.size(), 5u) << "the parameter should follow the drag, not just its end";
    EXPECT_TRUE (std::is_sorted (values.begin(), values.end()));
    EXPECT_GT (values.back(), -30.0);
    EXPECT_EQ (instance.value (claphost::threshold), static_cast<double> (static_cast<float> (values.back())));

    host.clickAt (footswitchX, footswitchY);
    ASSERT_TRUE (host.runUntil ([&] { return instance.value (claphost::on) == 0.0; })) << "the click did not switch off";
    const auto switched = host.sentAbout (claphost::on);
    ASSERT_EQ (switched.size(), 3u);
    EXPECT_EQ (switched[0].type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ (switched[1].type, CLAP_EVENT_PARAM_VALUE);
    EXPECT_EQ (switched[1].value, 0.0);
    EXPECT_EQ (switched[2].type, CLAP_EVENT_PARAM_GESTURE_END);
    EXPECT_EQ (instance.save(), claphost::stateBytes (static_cast<float> (values.back()), false));
}

// A parameter the host or its automation changes moves the knob and the readout, or
// lights and darkens the lamp, and the editor does not send it back; back at the first
// value, the editor looks exactly as it did.
TEST_P (ClapUi, HostChangesMoveTheKnobReadoutAndLamp)
{
    claphost::Instance instance (library, GetParam(), 48000.0, 512);
    ASSERT_TRUE (instance.isValid());
    GuiHost host (instance);
    ASSERT_TRUE (host.isOpen());

    const auto knobAndReadout = [&host] { return host.pixelsOf (0.35, 0.34, 0.33, 0.27); };
    const auto pedal = [&host] { return host.pixelsOf (0.0, 0.0, 1.0, 1.0); };
    const auto knobBefore = knobAndReadout();
    const auto pedalBefore = pedal();
    ASSERT_FALSE (knobBefore.empty());

    host.setParameter (claphost::threshold, -80.0);
    EXPECT_TRUE (host.runUntil ([&] { return knobAndReadout() != knobBefore; })) << "the knob did not move";
    host.setParameter (claphost::threshold, static_cast<double> (-42.05f));
    EXPECT_TRUE (host.runUntil ([&] { return knobAndReadout() == knobBefore; })) << "the knob did not come back";

    host.setParameter (claphost::on, 0.0);
    EXPECT_TRUE (host.runUntil ([&] { return pedal() != pedalBefore; })) << "the lamp did not go out";
    host.setParameter (claphost::on, 1.0);
    EXPECT_TRUE (host.runUntil ([&] { return pedal() == pedalBefore; })) << "the lamp did not light again";

    host.runFor (300); // time enough for a change sent back to show, were there one
    EXPECT_TRUE (instance.record.sent.empty()) << "the editor sent back what the host told it";
}

// A host may run no blocks while its transport is stopped: what the user sets is the
// parameter's at once all the same (the host is told to read the values again), and a
// state saved then holds it. The events follow in the next block the host runs.
TEST_P (ClapUi, EditorChangesAreTheParametersBeforeTheNextBlock)
{
    claphost::Instance instance (library, GetParam(), 48000.0, 512);
    ASSERT_TRUE (instance.isValid());
    GuiHost host (instance);
    ASSERT_TRUE (host.isOpen());
    host.processes = false;
    const auto rescansBefore = instance.record.rescans;

    host.dragUp (knobX, knobY, 120);
    host.clickAt (footswitchX, footswitchY);
    ASSERT_TRUE (host.runUntil ([&] { return instance.value (claphost::on) == 0.0; })) << "the click did not switch off";
    const auto threshold = instance.value (claphost::threshold);
    EXPECT_GT (threshold, -30.0);
    EXPECT_EQ (instance.save(), claphost::stateBytes (static_cast<float> (threshold), false));
    EXPECT_GT (instance.record.rescans, rescansBefore);
    EXPECT_TRUE (instance.record.sent.empty());

    host.processes = true;
    ASSERT_TRUE (host.runUntil ([&] { return host.sentAbout (claphost::on).size() == 3; }));
    const auto sent = host.sentAbout (claphost::threshold);
    ASSERT_FALSE (sent.empty());
    EXPECT_EQ (sent.front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ (sent.back().type, CLAP_EVENT_PARAM_GESTURE_END);
    EXPECT_EQ (instance.value (claphost::threshold), threshold);
}

// A host may neither process nor flush for a long while (its transport stopped, its
// engine off). A thousand knob moves, then perhaps a state the host loads, then blocks
// again: the last thing done wins, and the host hears once of the value the parameter
// holds, never of an older one.
TEST_P (ClapUi, TheLastChangeWinsHoweverLongTheHostWaits)
{
    for (const auto loadsAState : { false, true })
    {
        claphost::Instance instance (library, GetParam(), 48000.0, 512);
        ASSERT_TRUE (instance.isValid());
        GuiHost host (instance);
        ASSERT_TRUE (host.isOpen());
        host.processes = false;

        const auto rescansBefore = instance.record.rescans;
        const auto moves = [&] { return instance.record.rescans - rescansBefore; };
        host.press (knobX, knobY);
        for (int step = 0; moves() < 1000 && step < 5000; ++step)
        {
            host.moveAbovePress (8 + step % 97);
            host.runUntil ([&, before = moves()] { return moves() > before; });
        }
        host.release();
        host.runFor (100);
        const auto knobMoves = moves();
        ASSERT_GE (knobMoves, 1000) << "the knob did not take a thousand moves";
        EXPECT_TRUE (instance.record.sent.empty());

        auto expected = static_cast<float> (instance.value (claphost::threshold));
        auto expectedOn = true;
        if (loadsAState)
        {
            expected = -66.5f;
            expectedOn = false;
            ASSERT_TRUE (instance.load (claphost::stateBytes (expected, expectedOn)));
        }
        host.processes = true;
        ASSERT_TRUE (host.runUntil (
            [&]
            {
                const auto sent = host.sentAbout (claphost::threshold);
                return ! sent.empty() && sent.back().type == CLAP_EVENT_PARAM_GESTURE_END;
            }));
        host.runFor (200);

        const auto sent = host.sentAbout (claphost::threshold);
        ASSERT_EQ (sent.size(), 3u) << loadsAState;
        EXPECT_EQ (sent[1].type, CLAP_EVENT_PARAM_VALUE);
        EXPECT_EQ (sent[1].value, static_cast<double> (expected)) << loadsAState;
        EXPECT_EQ (instance.value (claphost::threshold), static_cast<double> (expected)) << loadsAState;
        EXPECT_EQ (instance.save(), claphost::stateBytes (expected, expectedOn)) << loadsAState;
        std::cout << (loadsAState ? "moves, a loaded state, blocks: " : "moves, blocks: ") << knobMoves << " moves, threshold "
                  << instance.value (claphost::threshold) << " dB, sent " << sent[1].value << " dB\n";
    }
}

// Hosts ask which window APIs the plug-in supports before they offer an editor, some
// from a scanner that offers no extensions: the answer is the plug-in's (an embedded X11
// window), and a host that cannot drive the editor, having no timers, is refused only
// when it creates one (a host with timers creates it in the tests above).
TEST_P (ClapUi, SupportedWindowApisDoNotDependOnTheHost)
{
    for (const auto offerTimers : { true, false })
    {
        claphost::Instance instance (library, GetParam(), 48000.0, 512);
        ASSERT_TRUE (instance.isValid());
        instance.offerTimers = offerTimers;
        const auto* gui = static_cast<const clap_plugin_gui_t*> (instance.plugin->get_extension (instance.plugin, CLAP_EXT_GUI));
        ASSERT_NE (gui, nullptr);
        EXPECT_TRUE (gui->is_api_supported (instance.plugin, CLAP_WINDOW_API_X11, false)) << offerTimers;
        EXPECT_FALSE (gui->is_api_supported (instance.plugin, CLAP_WINDOW_API_X11, true)) << offerTimers;
        EXPECT_FALSE (gui->is_api_supported (instance.plugin, CLAP_WINDOW_API_WAYLAND, false)) << offerTimers;
        const char* api = nullptr;
        bool isFloating = true;
        ASSERT_TRUE (gui->get_preferred_api (instance.plugin, &api, &isFloating));
        EXPECT_STREQ (api, CLAP_WINDOW_API_X11);
        EXPECT_FALSE (isFloating);

        if (! offerTimers)
        {
            EXPECT_FALSE (gui->create (instance.plugin, CLAP_WINDOW_API_X11, false));
        }
    }
}

// The keys of a keyboard user, as real X key events, into the editor the host has given
// the keyboard: after each, the parameters hold what the table says, and the host hears
// of the threshold inside gestures, as it does of a knob turn.
TEST_P (ClapUi, KeysWorkTheKnobAndFootswitch)
{
    claphost::Instance instance (library, GetParam(), 48000.0, 512);
    ASSERT_TRUE (instance.isValid());
    GuiHost host (instance);
    ASSERT_TRUE (host.isOpen());
    host.giveKeyboardToView();

    for (const auto& step : keytable::steps())
    {
        host.pressKey (step.key, step.shift);
        const auto expected = static_cast<double> (keytable::thresholdFor (step.tenths));
        EXPECT_TRUE (host.runUntil (
            [&]
            { return instance.value (claphost::threshold) == expected && (instance.value (claphost::on) == 1.0) == step.on; }))
            << step.keys << ": the parameters hold " << instance.value (claphost::threshold) << " dB, "
            << instance.value (claphost::on) << "; expected " << expected << " dB, " << step.on;
    }

    const auto final = static_cast<double> (keytable::thresholdFor (-11));
    ASSERT_TRUE (host.runUntil (
        [&]
        {
            const auto sent = host.sentAbout (claphost::threshold);
            return ! sent.empty() && sent.back().type == CLAP_EVENT_PARAM_GESTURE_END;
        }));
    auto open = 0;
    double lastSent = 0.0;
    for (const auto& event : host.sentAbout (claphost::threshold))
    {
        open += event.type == CLAP_EVENT_PARAM_GESTURE_BEGIN ? 1 : event.type == CLAP_EVENT_PARAM_GESTURE_END ? -1 : 0;
        EXPECT_TRUE (open == 0 || open == 1);
        if (event.type == CLAP_EVENT_PARAM_VALUE)
        {
            EXPECT_EQ (open, 1) << "a value sent outside a gesture";
            lastSent = event.value;
        }
    }
    EXPECT_EQ (lastSent, final);
    EXPECT_EQ (instance.save(), claphost::stateBytes (static_cast<float> (final), false));
}

// The host's audio thread runs blocks, with parameter changes of its own, while on the
// main thread the user turns the knob with the mouse and the keys and stomps the
// footswitch, and the host loads and saves states (scripts/test.sh runs this under
// ThreadSanitizer too: no value may cross the threads unsafely). Then, with the blocks
// stopped, a loaded state and a key: the last thing done wins.
TEST_P (ClapUi, EditorMovesBesideProcess)
{
    claphost::Instance instance (library, GetParam(), 48000.0, 64);
    ASSERT_TRUE (instance.isValid());
    GuiHost host (instance);
    ASSERT_TRUE (host.isOpen());
    host.processes = false; // the blocks run on the audio thread below

    std::atomic<bool> running { true };
    std::thread audio (
        [&]
        {
            std::vector<std::vector<float>> buffers (instance.channels * 2, std::vector<float> (64, 0.01f));
            std::vector<const float*> in;
            std::vector<float*> out;
            for (uint32_t channel = 0; channel < instance.channels; ++channel)
            {
                in.push_back (buffers[channel].data());
                out.push_back (buffers[instance.channels + channel].data());
            }
            for (uint32_t block = 0; running; ++block)
            {
                claphost::EventList events;
                if (block % 40 == 0)
                    events.value (block % 64, claphost::threshold, block % 80 == 0 ? -60.0 : -20.0);
                instance.process (in, out, 64, events);
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        });

    host.giveKeyboardToView();
    for (int round = 0; round < 12; ++round)
    {
        host.dragUp (knobX, knobY, 40);
        for (const auto key : { XK_Up, XK_Page_Down, XK_Down })
        {
            host.pressKey (key, false);
            host.runFor (10);
        }
        // The click is done once the switch has moved (on a slow machine, a click still
        // queued would land after the state loaded below).
        const auto onBefore = instance.value (claphost::on);
        host.clickAt (footswitchX, footswitchY);
        EXPECT_TRUE (host.runUntil ([&] { return instance.value (claphost::on) != onBefore; }));
        if (round % 3 == 0)
        {
            EXPECT_TRUE (instance.load (claphost::stateBytes (-30.0f - static_cast<float> (round), round % 2 == 0)));
        }
        EXPECT_EQ (instance.save().size(), 8u);
    }
    running = false;
    audio.join();

    host.processes = true;
    ASSERT_TRUE (instance.load (claphost::stateBytes (-30.0f, true)));
    host.runFor (100);
    host.giveKeyboardToView();
    host.pressKey (XK_End, false);
    EXPECT_TRUE (host.runUntil ([&] { return instance.value (claphost::threshold) == 0.0; }))
        << instance.value (claphost::threshold);
    EXPECT_EQ (instance.save(), claphost::stateBytes (0.0f, true));
}

INSTANTIATE_TEST_SUITE_P (Editions, ClapUi, testing::Values (claphost::stereoId, claphost::monoId),
                          [] (const testing::TestParamInfo<const char*>& id)
                          { return std::string (id.param) == claphost::monoId ? "Mono" : "Stereo"; });

// The pedal's LV2 UI in a host built on Debian's lilv and suil: the UI is embedded in
// an X window of the host's, driven by the host's idle calls, drawn, and clicked and
// dragged with XTest as a user's mouse would. Host and UI meet only through the ports,
// as when the host runs the UI apart from the plug-in: what the UI writes goes into the
// running instance's port buffers, and port values the host changes reach the UI as
// port events.

#include "../TestSignals.h"
#include "Lv2Host.h"

#include <gtest/gtest.h>

#include <lv2/ui/ui.h>
#include <suil/suil.h>

// X11 after gtest: Xlib defines None.
#include "../EmbeddedView.h"

#include <chrono>
#include <cmath>
#include <map>
#include <thread>

namespace
{
using lv2host::LilvString;

std::string filePath (const LilvNode* fileUri)
{
    LilvString path (lilv_file_uri_parse (lilv_node_as_uri (fileUri), nullptr));
    return path.str();
}

// The host side: an X window, the plug-in's UI inside it through suil, and idle calls.
class UiHost : public EmbeddedView
{
public:
    UiHost (lv2host::World& w, lv2host::Instance& i, const lv2host::Edition& edition) : world (w), instance (i)
    {
        if (display == nullptr)
            return;

        const auto* plugin = world.pluginFor (edition.uri);
        LilvUIs* uis = lilv_plugin_get_uis (plugin);
        const LilvUI* ui = lilv_uis_get (uis, lilv_uis_begin (uis));
        LilvNode* hostType = lilv_new_uri (world.world, LV2_UI__X11UI);
        const LilvNode* uiType = nullptr;
        if (ui != nullptr && lilv_ui_is_supported (ui, suil_ui_supported, hostType, &uiType) != 0)
        {
            resize = { this, [] (LV2UI_Feature_Handle self, int width, int height)
                       {
                           auto* me = static_cast<UiHost*> (self);
                           XResizeWindow (me->display, me->parent, static_cast<unsigned> (width), static_cast<unsigned> (height));
                           return 0;
                       } };
            touch = { this, [] (LV2UI_Feature_Handle self, uint32_t port, bool grabbed) {
                         static_cast<UiHost*> (self)->touches.push_back ({ port, grabbed });
                     } };
            uiFeatureList = { { LV2_URID__map, &world.urids.map },
                              { LV2_URID__unmap, &world.urids.unmap },
                              { LV2_UI__parent, reinterpret_cast<void*> (static_cast<uintptr_t> (parent)) },
                              { LV2_UI__idleInterface, nullptr },
                              { LV2_UI__resize, &resize },
                              { LV2_UI__touch, &touch } };
            for (auto& feature : uiFeatureList)
                uiFeatures.push_back (&feature);
            uiFeatures.push_back (nullptr);

            suilHost = suil_host_new (writeToPort, nullptr, nullptr, nullptr);
            const auto bundle = filePath (lilv_ui_get_bundle_uri (ui));
            const auto binary = filePath (lilv_ui_get_binary_uri (ui));
            suilUi =
                suil_instance_new (suilHost, this, LV2_UI__X11UI, edition.uri.c_str(), lilv_node_as_uri (lilv_ui_get_uri (ui)),
                                   lilv_node_as_uri (uiType), bundle.c_str(), binary.c_str(), uiFeatures.data());
        }
        lilv_node_free (hostType);
        lilv_uis_free (uis);

        if (suilUi != nullptr)
        {
            idle = static_cast<const LV2UI_Idle_Interface*> (suil_instance_extension_data (suilUi, LV2_UI__idleInterface));
            // A host tells a new UI what its ports hold.
            for (const auto* symbol : { "threshold", "on", "enabled" })
                sendPortEvent (symbol);
            // Until the pedal shows, and a little longer, so that a UI writing back what
            // it was told would have done so.
            runUntil ([this] { return isOpen() && redShare() > 0.25; });
            runFor (300);
        }
    }

    // The host changed a port (its own controls, automation): the UI hears of it.
    void setPort (const char* symbol, float value)
    {
        *portNamed (symbol) = value;
        sendPortEvent (symbol);
    }

    // Every value the UI wrote, in order, by port symbol.
    std::map<std::string, std::vector<float>> written;
    std::vector<std::pair<uint32_t, bool>> touches;

    ~UiHost()
    {
        if (suilUi != nullptr)
            suil_instance_free (suilUi);
        if (suilHost != nullptr)
            suil_host_free (suilHost);
    }

    UiHost (const UiHost&) = delete;
    UiHost& operator= (const UiHost&) = delete;

    bool isOpen() const { return suilUi != nullptr && idle != nullptr && ! view().isEmpty(); }

private:
    void runOnce() override
    {
        takeEvents();
        if (idle != nullptr)
            idle->idle (suil_instance_get_handle (suilUi));
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    float* portNamed (const std::string& symbol)
    {
        return symbol == "threshold" ? &instance.threshold : symbol == "on" ? &instance.on : &instance.enabled;
    }

    void sendPortEvent (const char* symbol)
    {
        suil_instance_port_event (suilUi, instance.portIndex (symbol), sizeof (float), 0, portNamed (symbol));
    }

    // The host's side of write_function: the value goes into the instance's port buffer,
    // where the next run() reads it.
    static void writeToPort (SuilController self, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
    {
        auto* me = static_cast<UiHost*> (self);
        if (protocol != 0 || size != sizeof (float))
            return;
        for (const auto* symbol : { "threshold", "on", "enabled" })
            if (me->instance.portIndex (symbol) == port)
            {
                std::memcpy (me->portNamed (symbol), buffer, sizeof (float));
                me->written[symbol].push_back (*me->portNamed (symbol));
            }
    }

    lv2host::World& world;
    lv2host::Instance& instance;
    LV2UI_Resize resize {};
    LV2UI_Touch touch {};
    std::vector<LV2_Feature> uiFeatureList;
    std::vector<const LV2_Feature*> uiFeatures;
    SuilHost* suilHost = nullptr;
    SuilInstance* suilUi = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;
};

// How much of a quiet hiss the running plug-in lets through, over a third of a second.
double hissPassed (lv2host::Instance& instance)
{
    const auto channels = static_cast<size_t> (instance.channels());
    std::vector<float> in (512);
    std::vector<std::vector<float>> out (channels, std::vector<float> (512));
    double inEnergy = 0.0, outEnergy = 0.0;
    for (int block = 0; block < 32; ++block)
    {
        for (int i = 0; i < 512; ++i)
            in[static_cast<size_t> (i)] = 0.001f * testsignals::noise (block * 512 + i, 0);
        std::vector<const float*> inputs (channels, in.data());
        std::vector<float*> outputs;
        for (auto& channel : out)
            outputs.push_back (channel.data());
        instance.run (inputs, outputs, 512);
        if (block >= 16)
            for (int i = 0; i < 512; ++i)
            {
                inEnergy += in[static_cast<size_t> (i)] * in[static_cast<size_t> (i)];
                outEnergy += out[0][static_cast<size_t> (i)] * out[0][static_cast<size_t> (i)];
            }
    }
    return std::sqrt (outEnergy / inEnergy);
}

// Where the panel lays out its controls, as fractions of the view.
constexpr double footswitchX = 0.515, footswitchY = 0.754;
constexpr double knobX = 0.515, knobY = 0.34 + 0.1375 * 283.5 / 385.0;

class Lv2Ui : public testing::TestWithParam<lv2host::Edition>
{
protected:
    lv2host::World world;
};
} // namespace

TEST_P (Lv2Ui, DrawsThePedalAndItsFootswitchWritesTheSwitchPort)
{
    lv2host::Instance instance (world, GetParam(), 48000.0, 512);
    ASSERT_TRUE (instance.isValid());
    UiHost host (world, instance, GetParam());
    ASSERT_TRUE (host.isOpen()) << "the LV2 UI did not open in the host's window";

    EXPECT_GT (host.redShare(), 0.25) << "the pedal is not on screen";
    EXPECT_LT (hissPassed (instance), 0.01) << "a fresh gate lets -60 dBFS hiss through";
    EXPECT_TRUE (host.written.empty()) << "the UI wrote back what the host told it";

    host.clickAt (footswitchX, footswitchY);
    ASSERT_TRUE (host.runUntil ([&] { return instance.on == 0.0f; })) << "the click did not reach the switch port";
    EXPECT_EQ (host.written["on"], std::vector<float> { 0.0f });
    EXPECT_NEAR (hissPassed (instance), 1.0, 1e-6) << "after one click the gate should be off";
    EXPECT_EQ (lv2host::savedBytes (instance.saveState()), lv2host::stateBytes (-42.05f, false));

    // The second press comes after the UI has dealt with the first and beyond a double
    // click's time, as a player's second stomp does (a slow build may still be busy).
    const auto settled = std::chrono::steady_clock::now() + std::chrono::milliseconds (600);
    host.runUntil ([&] { return std::chrono::steady_clock::now() > settled; });
    host.clickAt (footswitchX, footswitchY);
    ASSERT_TRUE (host.runUntil ([&] { return instance.on == 1.0f; })) << "the second click did not reach the switch port";
    EXPECT_LT (hissPassed (instance), 0.01) << "after two clicks the gate should be on again";
}

// Dragging the knob writes the threshold port as it turns, inside a touch gesture the
// host can record automation from; the gate and the saved state follow the port.
TEST_P (Lv2Ui, KnobDragWritesTheThresholdPort)
{
    lv2host::Instance instance (world, GetParam(), 48000.0, 512);
    ASSERT_TRUE (instance.isValid());
    UiHost host (world, instance, GetParam());
    ASSERT_TRUE (host.isOpen());

    host.dragUp (knobX, knobY, 120);
    ASSERT_TRUE (host.runUntil ([&] { return host.touches.size() >= 2; })) << "the drag's gesture did not end";
    const auto& thresholds = host.written["threshold"];
    ASSERT_GE (thresholds.size(), 5u) << "the port should follow the drag, not just its end";
    EXPECT_TRUE (std::is_sorted (thresholds.begin(), thresholds.end()));
    EXPECT_GT (instance.threshold, -30.0f);
    EXPECT_LE (instance.threshold, 0.0f);
    const auto thresholdPort = instance.portIndex ("threshold");
    EXPECT_EQ (host.touches, (std::vector<std::pair<uint32_t, bool>> { { thresholdPort, true }, { thresholdPort, false } }));

    hissPassed (instance);
    EXPECT_EQ (lv2host::savedBytes (instance.saveState()), lv2host::stateBytes (instance.threshold, true));
}

// A port the host or its automation changes moves the knob and the readout, or lights
// and darkens the lamp, and the UI does not write it back; back at the first value,
// the UI looks exactly as it did.
TEST_P (Lv2Ui, HostChangesMoveTheKnobReadoutAndLamp)
{
    lv2host::Instance instance (world, GetParam(), 48000.0, 512);
    ASSERT_TRUE (instance.isValid());
    UiHost host (world, instance, GetParam());
    ASSERT_TRUE (host.isOpen());

    const auto knobAndReadout = [&host] { return host.pixelsOf (0.35, 0.34, 0.33, 0.27); };
    const auto pedal = [&host] { return host.pixelsOf (0.0, 0.0, 1.0, 1.0); };
    const auto knobBefore = knobAndReadout();
    const auto pedalBefore = pedal();
    ASSERT_FALSE (knobBefore.empty());

    host.setPort ("threshold", -80.0f);
    EXPECT_TRUE (host.runUntil ([&] { return knobAndReadout() != knobBefore; })) << "the knob did not move";
    host.setPort ("threshold", -42.05f);
    EXPECT_TRUE (host.runUntil ([&] { return knobAndReadout() == knobBefore; })) << "the knob did not come back";

    host.setPort ("on", 0.0f);
    EXPECT_TRUE (host.runUntil ([&] { return pedal() != pedalBefore; })) << "the lamp did not go out";
    host.setPort ("on", 1.0f);
    EXPECT_TRUE (host.runUntil ([&] { return pedal() == pedalBefore; })) << "the lamp did not light again";

    host.runFor (300); // time enough for a write-back to show, were there one
    EXPECT_TRUE (host.written.empty()) << "the UI wrote back what the host told it";
}

// The keys of a keyboard user, as real X key events, into the UI the host has given the
// keyboard: after each, the ports hold what the table says, and every threshold the
// keys set came inside a touch gesture, as a knob turn's does.
TEST_P (Lv2Ui, KeysWorkTheKnobAndFootswitch)
{
    lv2host::Instance instance (world, GetParam(), 48000.0, 512);
    ASSERT_TRUE (instance.isValid());
    UiHost host (world, instance, GetParam());
    ASSERT_TRUE (host.isOpen());
    host.giveKeyboardToView();

    for (const auto& step : keytable::steps())
    {
        host.pressKey (step.key, step.shift);
        const auto expected = keytable::thresholdFor (step.tenths);
        EXPECT_TRUE (host.runUntil ([&] { return instance.threshold == expected && (instance.on == 1.0f) == step.on; }))
            << step.keys << ": the ports hold " << instance.threshold << " dB, " << instance.on << "; expected " << expected
            << " dB, " << step.on;
    }

    const auto thresholdPort = instance.portIndex ("threshold");
    const auto thresholdsWritten = host.written["threshold"].size();
    EXPECT_GE (host.touches.size(), 2 * thresholdsWritten);
    for (size_t i = 0; i < host.touches.size(); ++i)
        EXPECT_EQ (host.touches[i], std::make_pair (thresholdPort, i % 2 == 0)) << "touch " << i;
    hissPassed (instance);
    EXPECT_EQ (lv2host::savedBytes (instance.saveState()), lv2host::stateBytes (keytable::thresholdFor (-11), false));
}

INSTANTIATE_TEST_SUITE_P (Editions, Lv2Ui, testing::Values (lv2host::stereoEdition(), lv2host::monoEdition()),
                          [] (const testing::TestParamInfo<lv2host::Edition>& edition)
                          { return edition.param.channels == 1 ? "Mono" : "Stereo"; });

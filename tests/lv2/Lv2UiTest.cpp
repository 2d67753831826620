// The pedal's LV2 UI in a host built on Debian's lilv and suil: the UI is embedded in
// an X window of the host's, driven by the host's idle calls, drawn, and clicked with
// XTest as a user's mouse would; the click must switch the running gate.

#include "../TestSignals.h"
#include "Lv2Host.h"

#include <gtest/gtest.h>

#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>
#include <suil/suil.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cmath>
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
class UiHost
{
public:
    UiHost (lv2host::World& w, lv2host::Instance& instance) : world (w)
    {
        // Without a window manager (bare Xvfb) some window requests fail; Xlib's
        // default handler would end the process on the first one.
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
        display = XOpenDisplay (nullptr);
        if (display == nullptr)
            return;
        parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1200, 1000, 0, 0, 0);
        XMapWindow (display, parent);
        XSync (display, False);

        LilvUIs* uis = lilv_plugin_get_uis (world.plugin);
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
            uiFeatureList = { { LV2_URID__map, &world.urids.map },
                              { LV2_URID__unmap, &world.urids.unmap },
                              { LV2_UI__parent, reinterpret_cast<void*> (static_cast<uintptr_t> (parent)) },
                              { LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle (instance.handle()) },
                              { LV2_UI__idleInterface, nullptr },
                              { LV2_UI__resize, &resize } };
            for (auto& feature : uiFeatureList)
                uiFeatures.push_back (&feature);
            uiFeatures.push_back (nullptr);

            suilHost = suil_host_new (nullptr, nullptr, nullptr, nullptr);
            const auto bundle = filePath (lilv_ui_get_bundle_uri (ui));
            const auto binary = filePath (lilv_ui_get_binary_uri (ui));
            suilUi = suil_instance_new (suilHost, this, LV2_UI__X11UI, lv2host::pluginUri().c_str(),
                                        lilv_node_as_uri (lilv_ui_get_uri (ui)), lilv_node_as_uri (uiType), bundle.c_str(),
                                        binary.c_str(), uiFeatures.data());
        }
        lilv_node_free (hostType);
        lilv_uis_free (uis);

        if (suilUi != nullptr)
            idle = static_cast<const LV2UI_Idle_Interface*> (suil_instance_extension_data (suilUi, LV2_UI__idleInterface));
        runFor (800);
    }

    ~UiHost()
    {
        if (suilUi != nullptr)
            suil_instance_free (suilUi);
        if (suilHost != nullptr)
            suil_host_free (suilHost);
        if (display != nullptr)
        {
            XDestroyWindow (display, parent);
            XCloseDisplay (display);
        }
    }

    UiHost (const UiHost&) = delete;
    UiHost& operator= (const UiHost&) = delete;

    bool isOpen() const { return suilUi != nullptr && idle != nullptr && ! view().isEmpty(); }

    // Gives the UI its idle calls, as a host's GUI loop does, for a while.
    void runFor (int milliseconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (milliseconds);
        while (std::chrono::steady_clock::now() < end)
        {
            while (display != nullptr && XPending (display) > 0)
            {
                XEvent event;
                XNextEvent (display, &event);
            }
            if (idle != nullptr)
                idle->idle (suil_instance_get_handle (suilUi));
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    }

    struct Area
    {
        int x = 0, y = 0, width = 0, height = 0;
        bool isEmpty() const { return width <= 0 || height <= 0; }
    };

    // The UI's own window, embedded in ours, on screen.
    Area view() const
    {
        if (display == nullptr)
            return {};
        Window root = 0, parentOfParent = 0, *children = nullptr;
        unsigned count = 0;
        Area area;
        if (XQueryTree (display, parent, &root, &parentOfParent, &children, &count) != 0 && count > 0)
        {
            XWindowAttributes attributes;
            Window child = 0;
            if (XGetWindowAttributes (display, children[0], &attributes) != 0)
            {
                XTranslateCoordinates (display, children[0], root, 0, 0, &area.x, &area.y, &child);
                area.width = attributes.width;
                area.height = attributes.height;
            }
        }
        if (children != nullptr)
            XFree (children);
        return area;
    }

    // Share of the view's pixels that are the pedal's red.
    double redShare() const
    {
        const auto area = view();
        auto* image = XGetImage (display, DefaultRootWindow (display), area.x, area.y, static_cast<unsigned> (area.width),
                                 static_cast<unsigned> (area.height), AllPlanes, ZPixmap);
        if (image == nullptr)
            return 0.0;
        long red = 0;
        for (int y = 0; y < area.height; ++y)
            for (int x = 0; x < area.width; ++x)
            {
                const auto pixel = XGetPixel (image, x, y);
                const auto r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
                red += (r > 120 && g < 70 && b < 70);
            }
        XDestroyImage (image);
        return static_cast<double> (red) / (area.width * area.height);
    }

    // Clicks at a point given as fractions of the view's width and height.
    void clickAt (double fx, double fy)
    {
        const auto area = view();
        XTestFakeMotionEvent (display, -1, area.x + static_cast<int> (fx * area.width),
                              area.y + static_cast<int> (fy * area.height), CurrentTime);
        XFlush (display);
        runFor (50);
        XTestFakeButtonEvent (display, 1, True, CurrentTime);
        XTestFakeButtonEvent (display, 1, False, CurrentTime);
        XFlush (display);
        runFor (300);
    }

private:
    lv2host::World& world;
    Display* display = nullptr;
    Window parent = 0;
    LV2UI_Resize resize {};
    std::vector<LV2_Feature> uiFeatureList;
    std::vector<const LV2_Feature*> uiFeatures;
    SuilHost* suilHost = nullptr;
    SuilInstance* suilUi = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;
};

bool savedOn (lv2host::Instance& instance)
{
    const auto saved = lv2host::savedBytes (instance.saveState());
    return saved.size() == 8 && saved[6] == 0x80 && saved[7] == 0x3F;
}

// How much of a quiet hiss the running plug-in lets through, over a third of a second.
double hissPassed (lv2host::Instance& instance)
{
    std::vector<float> in (512), out0 (512), out1 (512);
    double inEnergy = 0.0, outEnergy = 0.0;
    for (int block = 0; block < 32; ++block)
    {
        for (int i = 0; i < 512; ++i)
            in[static_cast<size_t> (i)] = 0.001f * testsignals::noise (block * 512 + i, 0);
        instance.run ({ in.data(), in.data() }, { out0.data(), out1.data() }, 512);
        if (block >= 16)
            for (int i = 0; i < 512; ++i)
            {
                inEnergy += in[static_cast<size_t> (i)] * in[static_cast<size_t> (i)];
                outEnergy += out0[static_cast<size_t> (i)] * out0[static_cast<size_t> (i)];
            }
    }
    return std::sqrt (outEnergy / inEnergy);
}
} // namespace

TEST (Lv2Ui, DrawsThePedalAndItsFootswitchSwitchesTheGate)
{
    lv2host::World world;
    ASSERT_NE (world.plugin, nullptr);
    lv2host::Instance instance (world, 48000.0, 512);
    ASSERT_TRUE (instance.isValid());
    UiHost host (world, instance);
    ASSERT_TRUE (host.isOpen()) << "the LV2 UI did not open in the host's window";

    EXPECT_GT (host.redShare(), 0.25) << "the pedal is not on screen";
    EXPECT_TRUE (savedOn (instance));
    EXPECT_LT (hissPassed (instance), 0.01) << "a fresh gate lets -60 dBFS hiss through";

    // The centre of the footswitch, where the panel lays it out.
    host.clickAt (0.515, 0.754);
    EXPECT_FALSE (savedOn (instance));
    EXPECT_NEAR (hissPassed (instance), 1.0, 1e-6) << "after one click the gate should be off";
    host.clickAt (0.515, 0.754);
    EXPECT_TRUE (savedOn (instance));
    EXPECT_LT (hissPassed (instance), 0.01) << "after two clicks the gate should be on again";
}

// Opens a plug-in's editor in a window on the desktop, as a host does (JUCE's VST3
// hosting; on Windows also a CLAP file's editor, embedded in the window through the
// plug-in's CLAP GUI), keeps it up for a while and closes it: for looking at, or taking a
// picture of, the editor a host shows, and for closing it as a user does.
//
// usage: velmarind-show-editor BUNDLE [SECONDS] [--close]
//   SECONDS  how long the editor stays up (default 5)
//   --close  then close the window as its close button does (on Windows the system's
//            close command, which JUCE's window takes as the user's), rather than
//            ending the host's loop
// It prints "editor open: WxH" (its size on screen, in physical pixels), then "closing at" the time (ms since 1970) with the
// host's CPU time while the editor was up (on Windows), and "closed" once the window and
// the editor are gone.

#include "HostedBundle.h"

#if JUCE_WINDOWS
#include <windows.h>
#endif
#if JUCE_WINDOWS && VELMARIND_HOSTS_CLAP
#include <clap/ext/gui.h>
#endif

#include <iostream>

namespace
{
class EditorWindow final : public juce::DocumentWindow
{
public:
    explicit EditorWindow (juce::Component* content) :
        DocumentWindow ("Velmarind Noisegate", juce::Colours::black, juce::DocumentWindow::closeButton, true)
    {
        setUsingNativeTitleBar (false);
        setTitleBarHeight (0);
        setContentOwned (content, true);
        setTopLeftPosition (0, 0);
        setVisible (true);
    }

    void closeButtonPressed() override { juce::MessageManager::getInstance()->stopDispatchLoop(); }
};

// Physical pixels per logical one in a window of this host's: on Windows, its display's
// DPI over the standard 96, as JUCE draws it.
double scaleOf (const juce::Component& inWindow)
{
    if (const auto* peer = inWindow.getPeer())
        return peer->getPlatformScaleFactor() * static_cast<double> (juce::Desktop::getInstance().getGlobalScaleFactor());
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
#if JUCE_WINDOWS
    return display != nullptr ? display->dpi / 96.0 : 1.0;
#else
    return display != nullptr ? display->scale : 1.0;
#endif
}

#if JUCE_WINDOWS && VELMARIND_HOSTS_CLAP
// A CLAP plug-in's GUI, embedded in this component's window once it is on the desktop,
// sized as the plug-in asks.
class ClapEditorHost final : public juce::Component
{
public:
    explicit ClapEditorHost (const clap_plugin_t& p) : plugin (p)
    {
        gui = static_cast<const clap_plugin_gui_t*> (plugin.get_extension (&plugin, CLAP_EXT_GUI));
        if (gui == nullptr || ! gui->is_api_supported (&plugin, CLAP_WINDOW_API_WIN32, false) ||
            ! gui->create (&plugin, CLAP_WINDOW_API_WIN32, false))
            return;
        created = true;
        // A CLAP GUI's size on Win32 is in physical pixels; this window's in JUCE's
        // logical pixels, which the (per-monitor-aware) host scales by the display's factor.
        std::uint32_t width = 0, height = 0;
        if (gui->get_size (&plugin, &width, &height))
            setSize (juce::roundToInt (width / scaleOf (*this)), juce::roundToInt (height / scaleOf (*this)));
    }

    ~ClapEditorHost() override
    {
        if (! created)
            return;
        gui->hide (&plugin);
        gui->destroy (&plugin);
    }

    bool isCreated() const { return created; }

    void parentHierarchyChanged() override
    {
        auto* peer = getPeer();
        if (! created || shown || peer == nullptr)
            return;
        clap_window_t window {};
        window.api = CLAP_WINDOW_API_WIN32;
        window.win32 = peer->getNativeHandle();
        shown = gui->set_parent (&plugin, &window) && gui->show (&plugin);
    }

private:
    const clap_plugin_t& plugin;
    const clap_plugin_gui_t* gui = nullptr;
    bool created = false, shown = false;
};
#endif

// The editor a host shows for the plug-in, or null.
std::unique_ptr<juce::Component> makeEditor (juce::AudioPluginInstance& plugin)
{
#if JUCE_WINDOWS && VELMARIND_HOSTS_CLAP
    if (const auto* clap = clapinstance::pluginOf (plugin))
    {
        auto host = std::make_unique<ClapEditorHost> (*clap);
        return host->isCreated() ? std::move (host) : nullptr;
    }
#endif
    return std::unique_ptr<juce::Component> (plugin.createEditorIfNeeded());
}

// The process's CPU time so far, in seconds (where the system tells it).
double processorSeconds()
{
#if JUCE_WINDOWS
    FILETIME created, exited, kernel, user;
    if (! GetProcessTimes (GetCurrentProcess(), &created, &exited, &kernel, &user))
        return 0.0;
    const auto seconds = [] (const FILETIME& t)
    { return static_cast<double> ((static_cast<std::uint64_t> (t.dwHighDateTime) << 32) | t.dwLowDateTime) * 1.0e-7; };
    return seconds (kernel) + seconds (user);
#else
    return 0.0;
#endif
}

// What the window's close button does.
void closeAsTheUserDoes (EditorWindow& window)
{
#if JUCE_WINDOWS
    if (auto* peer = window.getPeer())
        PostMessage (static_cast<HWND> (peer->getNativeHandle()), WM_SYSCOMMAND, SC_CLOSE, 0);
#else
    window.closeButtonPressed();
#endif
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: velmarind-show-editor BUNDLE [SECONDS] [--close]\n";
        return 2;
    }
#if JUCE_WINDOWS
    // As DAWs are: aware of each monitor's resolution, drawing in physical pixels (a
    // program that is not has Windows scale its windows up, blurred).
    SetProcessDpiAwarenessContext (DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
#endif
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const auto seconds = argc > 2 ? juce::String (argv[2]).getIntValue() : 5;
    const auto closes = argc > 3 && juce::String (argv[3]) == "--close";

    auto loaded = hostedbundle::load (bundle, 48000.0, 512);
    if (loaded.plugin == nullptr)
    {
        std::cerr << "error: " << loaded.error << "\n";
        return 1;
    }
    auto editor = makeEditor (*loaded.plugin);
    if (editor == nullptr)
    {
        std::cerr << "error: the plug-in made no editor\n";
        return 1;
    }
    auto* shown = editor.get();
    auto window = std::make_unique<EditorWindow> (editor.release());
    // The window's size on screen, in physical pixels.
    const auto width = juce::roundToInt (shown->getWidth() * scaleOf (*shown));
    const auto height = juce::roundToInt (shown->getHeight() * scaleOf (*shown));
    std::cout << "editor open: " << width << "x" << height << std::endl;

    const auto openedAt = juce::Time::getMillisecondCounterHiRes();
    const auto cpuAtOpen = processorSeconds();
    juce::Timer::callAfterDelay (seconds * 1000,
                                 [&]
                                 {
                                     const auto wall = (juce::Time::getMillisecondCounterHiRes() - openedAt) / 1000.0;
                                     std::cout << "closing at " << juce::Time::currentTimeMillis()
                                               << " ms: CPU time with the editor open " << processorSeconds() - cpuAtOpen
                                               << " s in " << wall << " s" << std::endl;
                                     if (closes)
                                         closeAsTheUserDoes (*window);
                                     else
                                         juce::MessageManager::getInstance()->stopDispatchLoop();
                                 });
    juce::MessageManager::getInstance()->runDispatchLoop();
    window.reset();
    loaded.plugin.reset();
    std::cout << "closed" << std::endl;
    return 0;
}

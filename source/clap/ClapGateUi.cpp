#include "ClapGateUi.h"

#include <cstring>
#include <tuple>

using namespace clapeditions;

#if ! JUCE_WINDOWS
namespace juce::detail
{
// JUCE's Linux message loop, one step at a time (juce_events).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail
#endif

#if JUCE_WINDOWS
const char* ClapGateUi::windowApi() { return CLAP_WINDOW_API_WIN32; }
bool ClapGateUi::needsHostTimer() { return false; }
#else
const char* ClapGateUi::windowApi() { return CLAP_WINDOW_API_X11; }
bool ClapGateUi::needsHostTimer() { return true; }
#endif

ClapGateUi::RunsOnThisThread::RunsOnThisThread() { juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread(); }

ClapGateUi::ClapGateUi (ClapGate& g) : gate (g)
{
    gate.paramValue (thresholdParam, knownThreshold);
    gate.paramValue (onParam, knownOn);
    seenThreshold = knownThreshold;
    seenOn = knownOn;
    controls.writeThreshold (static_cast<float> (knownThreshold));
    controls.writeOnOff (isOn (knownOn));
    controls.stateRestored.sendSynchronousChangeMessage();
    editor.appGUI.thresholdKnob.addListener (this);
    editor.appGUI.onOffButton.addListener (this);
    if (! needsHostTimer())
        startTimer (30);
}

ClapGateUi::~ClapGateUi()
{
    editor.appGUI.onOffButton.removeListener (this);
    editor.appGUI.thresholdKnob.removeListener (this);
}

bool ClapGateUi::setParent (const clap_window_t& window)
{
    if (window.api == nullptr || std::strcmp (window.api, windowApi()) != 0)
        return false;
#if JUCE_WINDOWS
    editor.addToDesktop (0, window.win32);
#else
    editor.addToDesktop (0, reinterpret_cast<void*> (static_cast<juce::pointer_sized_uint> (window.x11)));
#endif
    return editor.getPeer() != nullptr;
}

void ClapGateUi::setVisible (bool shouldBeVisible) { editor.setVisible (shouldBeVisible); }

juce::Point<int> ClapGateUi::sizeInWindowPixels() const
{
    auto scale = 1.0;
#if JUCE_WINDOWS
    // Before the editor has a window of its own (hosts ask for the size first), the
    // resolution of the display it will open on (the primary one): JUCE draws a window
    // at its display's DPI over Windows' standard 96.
    if (const auto* peer = editor.getPeer())
        scale = peer->getPlatformScaleFactor();
    else if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        scale = display->dpi / 96.0;
    scale *= static_cast<double> (juce::Desktop::getInstance().getGlobalScaleFactor());
#endif
    return { juce::roundToInt (editor.getWidth() * scale), juce::roundToInt (editor.getHeight() * scale) };
}

void ClapGateUi::idle()
{
#if ! JUCE_WINDOWS
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    while (juce::detail::dispatchNextMessageOnSystemQueue (true))
    {
    }
#endif
    sendChangesToPlugin();
    followParameters();
}

void ClapGateUi::timerCallback()
{
    sendChangesToPlugin();
    followParameters();
}

// A parameter the host changed (its controls, automation, a loaded state) shows in the
// editor without being sent back. The editor's own changes reach the parameters a block
// later: a parameter that comes to hold what the editor shows changes nothing.
void ClapGateUi::followParameters()
{
    double threshold = seenThreshold, on = seenOn;
    gate.paramValue (thresholdParam, threshold);
    gate.paramValue (onParam, on);
    auto changed = false;
    for (auto [now, seen, known] : { std::tuple<double, double*, double*> { threshold, &seenThreshold, &knownThreshold },
                                     std::tuple<double, double*, double*> { on, &seenOn, &knownOn } })
        if (now != *seen)
        {
            *seen = now;
            changed = changed || now != *known;
            *known = now;
        }
    if (! changed)
        return;
    controls.writeThreshold (static_cast<float> (knownThreshold));
    controls.writeOnOff (isOn (knownOn));
    controls.stateRestored.sendSynchronousChangeMessage();
}

// What the user set in the editor since the parameters last said otherwise goes to the plug-in.
void ClapGateUi::sendChangesToPlugin()
{
    const auto threshold = static_cast<double> (controls.readThreshold());
    if (threshold != knownThreshold)
    {
        knownThreshold = threshold;
        gate.setFromEditor (thresholdParam, threshold);
    }
    const auto on = controls.readOnOff() ? 1.0 : 0.0;
    if (on != knownOn)
    {
        knownOn = on;
        gate.gestureFromEditor (onParam, true);
        gate.setFromEditor (onParam, on);
        gate.gestureFromEditor (onParam, false);
    }
}

// The editor's own listeners have stored the new value by the time these run.
void ClapGateUi::sliderValueChanged (juce::Slider*) { sendChangesToPlugin(); }
void ClapGateUi::sliderDragStarted (juce::Slider*) { gate.gestureFromEditor (thresholdParam, true); }
void ClapGateUi::sliderDragEnded (juce::Slider*)
{
    sendChangesToPlugin();
    gate.gestureFromEditor (thresholdParam, false);
}
void ClapGateUi::buttonClicked (juce::Button*) { sendChangesToPlugin(); }

#include "ClapGateUi.h"

#include <tuple>

using namespace clapeditions;

namespace juce::detail
{
// JUCE's Linux message loop, one step at a time (juce_events).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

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
}

ClapGateUi::~ClapGateUi()
{
    editor.appGUI.onOffButton.removeListener (this);
    editor.appGUI.thresholdKnob.removeListener (this);
}

bool ClapGateUi::setParent (unsigned long xWindow)
{
    editor.addToDesktop (0, reinterpret_cast<void*> (static_cast<juce::pointer_sized_uint> (xWindow)));
    return editor.getPeer() != nullptr;
}

void ClapGateUi::setVisible (bool shouldBeVisible) { editor.setVisible (shouldBeVisible); }

void ClapGateUi::idle()
{
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    while (juce::detail::dispatchNextMessageOnSystemQueue (true))
    {
    }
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

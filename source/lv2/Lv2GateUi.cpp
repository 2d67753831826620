#include "Lv2GateUi.h"

#include <cstring>

namespace juce::detail
{
// JUCE's Linux message loop, one step at a time (juce_events).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

Lv2GateUi::RunsOnThisThread::RunsOnThisThread() { juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread(); }

Lv2GateUi::Lv2GateUi (const lv2editions::Edition& e, const Host& h) : edition (e), host (h)
{
    editor.addToDesktop (0, host.parentWindow);
    editor.setVisible (true);
    if (host.resize != nullptr && host.resize->ui_resize != nullptr)
        host.resize->ui_resize (host.resize->handle, editor.getWidth(), editor.getHeight());

    editor.appGUI.thresholdKnob.addListener (this);
    editor.appGUI.onOffButton.addListener (this);
}

Lv2GateUi::~Lv2GateUi()
{
    editor.appGUI.onOffButton.removeListener (this);
    editor.appGUI.thresholdKnob.removeListener (this);
}

LV2UI_Widget Lv2GateUi::widget() { return reinterpret_cast<LV2UI_Widget> (editor.getWindowHandle()); }

void Lv2GateUi::portEvent (std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* buffer)
{
    if (format != 0 || size != sizeof (float) || buffer == nullptr)
        return;

    float value = 0.0f;
    std::memcpy (&value, buffer, sizeof (value));
    if (port == edition.thresholdPort)
    {
        portThreshold = value;
        controls.writeThreshold (value);
    }
    else if (port == edition.onPort)
    {
        portOn = lv2editions::isOn (value) ? 1.0f : 0.0f;
        controls.writeOnOff (lv2editions::isOn (value));
    }
    else
        return;

    // The editor shows the new value without writing it back.
    controls.stateRestored.sendSynchronousChangeMessage();
}

int Lv2GateUi::idle()
{
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    while (juce::detail::dispatchNextMessageOnSystemQueue (true))
    {
    }
    sendChangesToHost();
    return 0;
}

// What the user set in the editor since the ports last said otherwise goes to the host.
void Lv2GateUi::sendChangesToHost()
{
    const auto threshold = controls.readThreshold();
    if (! lv2editions::sameValue (threshold, portThreshold))
    {
        portThreshold = threshold;
        host.write (host.controller, edition.thresholdPort, sizeof (float), 0, &portThreshold);
    }

    const auto on = controls.readOnOff() ? 1.0f : 0.0f;
    if (on != portOn)
    {
        portOn = on;
        host.write (host.controller, edition.onPort, sizeof (float), 0, &portOn);
    }
}

void Lv2GateUi::touch (bool grabbed)
{
    if (host.touch != nullptr && host.touch->touch != nullptr)
        host.touch->touch (host.touch->handle, edition.thresholdPort, grabbed);
}

// The editor's own listeners have stored the new value by the time these run, or the
// next idle call sends it.
void Lv2GateUi::sliderValueChanged (juce::Slider*) { sendChangesToHost(); }
void Lv2GateUi::sliderDragStarted (juce::Slider*) { touch (true); }
void Lv2GateUi::sliderDragEnded (juce::Slider*)
{
    sendChangesToHost();
    touch (false);
}
void Lv2GateUi::buttonClicked (juce::Button*) { sendChangesToHost(); }

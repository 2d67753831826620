#pragma once

#include "Lv2Editions.h"
#include "PluginEditor.h"

#include <lv2/ui/ui.h>

// The pedal's editor as an LV2 UI (an X11 window inside the host's). It talks to the
// plug-in only through the ports, so it works where the UI runs apart from the plug-in:
// turning the knob or clicking the switch writes the port, and a port the host or its
// automation changes moves the knob, the readout and the lamp. The editor works on a
// control state of the UI's own, which this class keeps in step with the ports.
class Lv2GateUi : private juce::Slider::Listener, private juce::Button::Listener
{
public:
    struct Host
    {
        LV2UI_Write_Function write = nullptr;
        LV2UI_Controller controller = nullptr;
        void* parentWindow = nullptr;
        const LV2UI_Resize* resize = nullptr; // optional
        const LV2UI_Touch* touch = nullptr;   // optional
    };

    Lv2GateUi (const lv2editions::Edition&, const Host&);
    ~Lv2GateUi() override;

    LV2UI_Widget widget();
    void portEvent (std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* buffer);

    // The host's regular call on its UI thread: JUCE's pending events (painting, mouse,
    // timers) are handled here.
    int idle();

private:
    // JUCE runs its message loop on the host's UI thread, the one that calls the UI.
    struct RunsOnThisThread
    {
        RunsOnThisThread();
    };

    void sendChangesToHost();
    void touch (bool grabbed);
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;
    void buttonClicked (juce::Button*) override;

    const lv2editions::Edition& edition;
    const Host host;
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    RunsOnThisThread messageThread;
    VelmarindAudioProcessor controls;
    VelmarindAudioProcessorEditor editor { controls };

    // What the plug-in's ports hold, as far as the UI knows.
    float portThreshold = VelmarindAudioProcessor::defaultThresholdDb;
    float portOn = 1.0f;
};

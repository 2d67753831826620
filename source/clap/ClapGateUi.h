#pragma once

#include "ClapGate.h"
#include "PluginEditor.h"

#include <clap/ext/gui.h>

// The pedal's editor as the plug-in's CLAP GUI, embedded in the host's window on its
// main thread: on Linux an X11 window driven by the host's timer; on Windows a Win32
// window, whose messages the host's own message loop delivers, with a JUCE timer of its
// own to follow the parameters. The editor works on a control state of
// its own, kept in step with the plug-in's parameters: turning the knob or clicking the
// footswitch sets the parameter (the host hears of it as a change inside a gesture),
// and a parameter the host or its automation changes moves the knob, the readout and
// the lamp.
class ClapGateUi : private juce::Slider::Listener, private juce::Button::Listener, private juce::Timer
{
public:
    explicit ClapGateUi (ClapGate&);
    ~ClapGateUi() override;

    // The host window API the editor embeds in on this system.
    static const char* windowApi();
    // Whether the editor needs the host's timer to run (where JUCE has no message loop
    // of its own in the host's process).
    static bool needsHostTimer();

    bool setParent (const clap_window_t&);
    void setVisible (bool);
    // The editor's size in the window API's pixels: logical on X11, physical on Win32
    // (the editor's size times the scale JUCE draws its window at on that display).
    juce::Point<int> sizeInWindowPixels() const;

    // The host's timer: JUCE's pending events (painting, mouse, timers) are handled
    // here, and the editor follows the parameters.
    void idle();

private:
    // JUCE runs its message loop on the host's main thread, the one that calls the GUI.
    struct RunsOnThisThread
    {
        RunsOnThisThread();
    };

    void timerCallback() override;
    void followParameters();
    void sendChangesToPlugin();
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;
    void buttonClicked (juce::Button*) override;

    ClapGate& gate;
    juce::ScopedJuceInitialiser_GUI juceRuntime;
    RunsOnThisThread messageThread;
    VelmarindAudioProcessor controls;
    VelmarindAudioProcessorEditor editor { controls };

    // What the editor shows (and has sent), and what the parameters held at the last look.
    double knownThreshold = VelmarindAudioProcessor::defaultThresholdDb;
    double knownOn = 1.0;
    double seenThreshold = knownThreshold;
    double seenOn = knownOn;
};

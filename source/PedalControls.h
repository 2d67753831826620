#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The pedal's two controls as the keyboard and the system's accessibility interface
// (screen readers) reach them. The mouse works them as plain JUCE controls do.

// The threshold knob: a slider from 0 (-100 dB) to 1 (0 dB). A screen reader hears it
// as "Threshold" with the readout's text as its value and sets it in decibels. Keys
// step it by the readout's tenths of a decibel; each step lands on the knob position
// that shows that value, and reaches the panel's listeners as a turn of the knob does
// (a drag start, the value, a drag end).
class ThresholdKnob : public juce::Slider
{
public:
    ThresholdKnob();

    static constexpr int lowestTenths = -1000; // -100.0 dB
    static constexpr int highestTenths = 0;    // 0.0 dB

    // The knob position that shows a threshold given in tenths of a decibel.
    static double knobValueForTenths (int tenths) noexcept;

    // The tenths of a decibel the readout shows for a knob position (cut, as the readout is).
    static int readoutTenthsFor (double knobValue) noexcept;

    // Moves the knob as a user's turn does: the panel's listeners hear a whole gesture.
    void turnTo (double knobValue);

    bool keyPressed (const juce::KeyPress&) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    // How far (in tenths of a decibel) a key moves the knob, or nothing for a key the knob leaves alone.
    static std::optional<int> tenthsToMoveFor (const juce::KeyPress&, int currentTenths) noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ThresholdKnob)
};

// The on/off footswitch: an invisible button over the pedal's switch. It mirrors the
// gate's switch as its toggle state, so a screen reader hears a toggle button "On/Off"
// that is on (pressed) or off;
// Space, Enter or the interface's Toggle and Invoke actions press it as a click does.
class Footswitch : public juce::ImageButton
{
public:
    Footswitch();

    // Presses the switch at once, as a click does, for the panel's listeners to act on.
    void press();

    bool keyPressed (const juce::KeyPress&) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Footswitch)
};

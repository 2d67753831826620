/*
 * Gives the threshold knob and the footswitch their keyboard and accessibility behaviour. Knob
 * positions map linearly onto decibels, 0 to -100 dB and 1 to 0 dB. Keys work in the readout's
 * tenths of a decibel and turn these back into knob positions. Every change goes through turnTo,
 * so listeners hear a whole drag gesture. Footswitch keys and accessibility actions all go through
 * press.
 */
#include "PedalControls.h"
#include "PluginEditor.h"

#include <cmath>

namespace
{
// For example, a knob value of 0.5 gives -50 dB.
double decibelsFor (double knobValue) noexcept { return knobValue * 100.0 - 100.0; }

// The knob as a screen reader sees it: a value in decibels, read as the readout shows it.
class ThresholdValue final : public juce::AccessibilityValueInterface
{
public:
    explicit ThresholdValue (ThresholdKnob& k) : knob (k) {}

    bool isReadOnly() const override { return false; }
    double getCurrentValue() const override { return decibelsFor (knob.getValue()); }
    void setValue (double decibels) override
    {
        // Non-finite input is ignored, and finite input is clamped: -150 dB gives -0.5, which is
        // held at 0.
        if (std::isfinite (decibels))
            knob.turnTo (juce::jlimit (0.0, 1.0, decibels / 100.0 + 1.0));
    }
    juce::String getCurrentValueAsString() const override { return AppGUI::readoutTextFor (knob.getValue()); }
    void setValueAsString (const juce::String& text) override
    {
        // "-42.5 dB" becomes "-42.5", matching "dB" in any case. Text without "dB" is kept whole.
        const auto number = text.trim().upToFirstOccurrenceOf ("dB", false, true).trim();
        // Text with no digit, such as "-" or "loud", is rejected here, because getDoubleValue
        // would read it as 0 and move the knob to 0 dB.
        if (number.containsOnly ("+-0123456789.eE") && number.containsAnyOf ("0123456789"))
            setValue (number.getDoubleValue());
    }
    // The step of 0.1 dB matches the tenths the readout and the keys use.
    AccessibleValueRange getRange() const override { return { { -100.0, 0.0 }, 0.1 }; }

private:
    ThresholdKnob& knob;
};

class ThresholdKnobHandler final : public juce::AccessibilityHandler
{
public:
    explicit ThresholdKnobHandler (ThresholdKnob& knob) :
        AccessibilityHandler (knob, juce::AccessibilityRole::slider, {}, Interfaces { std::make_unique<ThresholdValue> (knob) })
    {
    }
};

// "on" or "off", as the lamp shows it.
class SwitchValue final : public juce::AccessibilityTextValueInterface
{
public:
    explicit SwitchValue (Footswitch& f) : footswitch (f) {}

    bool isReadOnly() const override { return true; }
    juce::String getCurrentValueAsString() const override { return footswitch.getToggleState() ? "on" : "off"; }
    void setValueAsString (const juce::String&) override {}

private:
    Footswitch& footswitch;
};

class FootswitchHandler final : public juce::AccessibilityHandler
{
public:
    explicit FootswitchHandler (Footswitch& f) :
        AccessibilityHandler (f, juce::AccessibilityRole::button,
                              juce::AccessibilityActions()
                                  .addAction (juce::AccessibilityActionType::press, [&f] { f.press(); })
                                  .addAction (juce::AccessibilityActionType::toggle, [&f] { f.press(); }),
                              Interfaces { std::make_unique<SwitchValue> (f) }),
        footswitch (f)
    {
    }

    juce::AccessibleState getCurrentState() const override
    {
        // Marked checkable so the switch is announced with a checked or unchecked state.
        const auto state = AccessibilityHandler::getCurrentState().withCheckable();
        return footswitch.getToggleState() ? state.withChecked() : state;
    }

private:
    Footswitch& footswitch;
};
} // namespace

//==============================================================================
ThresholdKnob::ThresholdKnob()
{
    setTitle ("Threshold");
    setWantsKeyboardFocus (true);
}

// For example, -425 tenths gives 1 - 0.425 = 0.575, which decibelsFor turns back into -42.5 dB.
double ThresholdKnob::knobValueForTenths (int tenths) noexcept { return 1.0 + static_cast<double> (tenths) / 1000.0; }

int ThresholdKnob::readoutTenthsFor (double knobValue) noexcept
{
    // The readout rounds to a millionth of a decibel, then cuts after the first decimal.
    const auto millionths = std::round (decibelsFor (knobValue) * 1.0e6);
    // Knob 0.575 computes as about -42.500000000000004 dB, which rounds to -42500000 millionths
    // and then cuts to -425 tenths. Cutting without the rounding would turn a value just above
    // -42.5, such as -42.49999999, into -424. The cut goes toward zero, so -42.57 dB gives -425.
    // The result is clamped to -1000..0.
    return juce::jlimit (lowestTenths, highestTenths, static_cast<int> (std::trunc (millionths / 1.0e5)));
}

void ThresholdKnob::turnTo (double knobValue)
{
    // The drag notification wraps the value change in a drag start and a drag end for the slider's
    // listeners.
    const ScopedDragNotification gesture (*this);
    setValue (knobValue, juce::sendNotificationSync);
}

std::optional<int> ThresholdKnob::tenthsToMoveFor (const juce::KeyPress& key, int currentTenths) noexcept
{
    const auto modifiers = key.getModifiers();
    // Returning nothing makes keyPressed return false, so these combinations pass on to other key
    // handlers.
    if (modifiers.isCommandDown() || modifiers.isCtrlDown() || modifiers.isAltDown())
        return std::nullopt;

    const auto code = key.getKeyCode();
    // Shift gives the fine step of one tenth of a decibel; without it an arrow moves a whole
    // decibel.
    const auto step = modifiers.isShiftDown() ? 1 : 10;
    if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)
        return step;
    if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)
        return -step;
    // With Shift held, Page Up, Page Down, Home and End are left alone.
    if (modifiers.isShiftDown())
        return std::nullopt;
    if (code == juce::KeyPress::pageUpKey)
        return 60;
    if (code == juce::KeyPress::pageDownKey)
        return -60;
    // Home and End return the distance to the end of the range, so the knob lands exactly there:
    // from -425, Home moves -575 to reach -1000.
    if (code == juce::KeyPress::homeKey)
        return lowestTenths - currentTenths;
    if (code == juce::KeyPress::endKey)
        return highestTenths - currentTenths;
    return std::nullopt;
}

bool ThresholdKnob::keyPressed (const juce::KeyPress& key)
{
    // The start is the value the readout shows, not the raw position. A knob at -42.57 dB reads
    // -42.5, so Up lands exactly on -41.5.
    const auto current = readoutTenthsFor (getValue());
    const auto move = tenthsToMoveFor (key, current);
    if (! move.has_value())
        return false;

    // Clamped: at -0.5 dB, Up (+10) would reach +5 tenths and stays at 0.
    turnTo (knobValueForTenths (juce::jlimit (lowestTenths, highestTenths, current + *move)));
    return true;
}

std::unique_ptr<juce::AccessibilityHandler> ThresholdKnob::createAccessibilityHandler()
{
    return std::make_unique<ThresholdKnobHandler> (*this);
}

//==============================================================================
Footswitch::Footswitch()
{
    setTitle ("On/Off");
    setToggleable (true);
    setWantsKeyboardFocus (true);
}

void Footswitch::press() { setToggleState (! getToggleState(), juce::sendNotificationSync); }

bool Footswitch::keyPressed (const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();
    // Any modifier, or any key other than Space or Return, returns false so the key passes on.
    if (modifiers.isAnyModifierKeyDown() ||
        (key.getKeyCode() != juce::KeyPress::spaceKey && key.getKeyCode() != juce::KeyPress::returnKey))
        return false;

    press();
    return true;
}

std::unique_ptr<juce::AccessibilityHandler> Footswitch::createAccessibilityHandler()
{
    return std::make_unique<FootswitchHandler> (*this);
}

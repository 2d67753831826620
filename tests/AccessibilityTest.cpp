// What a screen reader meets in the editor: JUCE's accessibility handlers of an editor
// open on the desktop, the objects the platforms' interfaces (UI Automation on Windows,
// NSAccessibility on macOS) wrap. Every edition shows this same editor.

#include "PluginEditor.h"

#include <gtest/gtest.h>

namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
struct OpenEditor
{
    OpenEditor()
    {
        editor.addToDesktop (0);
        editor.setVisible (true);
        while (juce::detail::dispatchNextMessageOnSystemQueue (true))
        {
        }
    }

    juce::AccessibilityHandler& window() { return *editor.getAccessibilityHandler(); }

    VelmarindAudioProcessor processor;
    VelmarindAudioProcessorEditor editor { processor };
};

// The threshold the editor stores for a knob position, one operation a statement (a
// compiler may fuse a multiply and a subtract of constants, rounding differently).
float thresholdOfKnob (double knobValue)
{
    const auto scaled = static_cast<float> (knobValue) * 100.0f;
    return scaled - 100.0f;
}

std::vector<std::string> readingOrder (juce::AccessibilityHandler& window)
{
    std::vector<std::string> order;
    for (auto* element : window.getChildren())
        order.push_back (element->getTitle().toStdString());
    return order;
}
} // namespace

// The window is named after the product and holds three elements, in reading order:
// no picture layer, panel or stray readout text of its own.
TEST (Accessibility, TheEditorReadsAsKnobFootswitchAndLink)
{
    OpenEditor open;
    ASSERT_NE (open.editor.getAccessibilityHandler(), nullptr);
    auto& window = open.window();
    EXPECT_EQ (window.getTitle(), "Velmarind Noisegate");
    EXPECT_EQ (readingOrder (window), (std::vector<std::string> { "Threshold", "On/Off", "www.korvel-audio.com" }));

    const auto elements = window.getChildren();
    ASSERT_EQ (elements.size(), 3u);
    EXPECT_EQ (elements[0]->getRole(), juce::AccessibilityRole::slider);
    EXPECT_EQ (elements[1]->getRole(), juce::AccessibilityRole::button);
    EXPECT_TRUE (elements[1]->getCurrentState().isCheckable()) << "the footswitch is a toggle";
    EXPECT_EQ (elements[2]->getRole(), juce::AccessibilityRole::hyperlink);
    EXPECT_EQ (elements[2]->getDescription(), "https://www.korvel-audio.com");
    for (auto* element : elements)
        EXPECT_TRUE (element->getCurrentState().isFocusable()) << element->getTitle();
    EXPECT_EQ (open.editor.appGUI.thresholdReadout.getAccessibilityHandler(), nullptr) << "the readout is read as a stray text";
}

// The knob reads as the readout does, over -100..0 dB, and takes a value in decibels,
// as a number or as text; host changes show in what it reads.
TEST (Accessibility, TheKnobReadsAndTakesDecibels)
{
    OpenEditor open;
    auto* knob = open.editor.appGUI.thresholdKnob.getAccessibilityHandler();
    ASSERT_NE (knob, nullptr);
    auto* value = knob->getValueInterface();
    ASSERT_NE (value, nullptr);
    EXPECT_FALSE (value->isReadOnly());
    EXPECT_EQ (value->getCurrentValueAsString(), "-42.0 dB");
    EXPECT_EQ (value->getCurrentValueAsString(), open.editor.appGUI.thresholdReadout.getText());
    EXPECT_EQ (value->getRange().getMinimumValue(), -100.0);
    EXPECT_EQ (value->getRange().getMaximumValue(), 0.0);
    EXPECT_EQ (value->getRange().getInterval(), 0.1);

    struct Case
    {
        const char* text; // set as text, or as a number when null
        double decibels;
        float threshold;
        const char* reads;
    };
    for (const auto& c :
         { Case { nullptr, -12.5, -12.5f, "-12.5 dB" }, Case { "-3 dB", 0.0, -3.0f, "-3.0 dB" },
           Case { "-66.6", 0.0, thresholdOfKnob (1.0 - 0.666), "-66.6 dB" }, Case { nullptr, 20.0, 0.0f, "0.0 dB" },
           Case { nullptr, -300.0, -100.0f, "-100.0 dB" }, Case { "loud", 0.0, -100.0f, "-100.0 dB" } })
    {
        if (c.text != nullptr)
            value->setValueAsString (c.text);
        else
            value->setValue (c.decibels);
        EXPECT_EQ (open.processor.readThreshold(), c.threshold) << (c.text != nullptr ? c.text : "");
        EXPECT_EQ (value->getCurrentValueAsString(), c.reads);
        EXPECT_EQ (open.editor.appGUI.thresholdReadout.getText(), c.reads);
    }

    open.processor.writeThreshold (-60.0f);
    open.processor.stateRestored.sendSynchronousChangeMessage();
    EXPECT_EQ (value->getCurrentValueAsString(), "-60.0 dB");
    EXPECT_NEAR (value->getCurrentValue(), -60.0, 1e-5); // the knob holds the stored float threshold
}

// The footswitch is a toggle that says whether the gate is on; its Toggle and Press
// actions switch the gate as a click does, and a host's change shows in its state.
TEST (Accessibility, TheFootswitchSaysAndSwitchesOnOrOff)
{
    OpenEditor open;
    auto* footswitch = open.editor.appGUI.onOffButton.getAccessibilityHandler();
    ASSERT_NE (footswitch, nullptr);
    auto reads = [&] { return footswitch->getValueInterface()->getCurrentValueAsString(); };
    ASSERT_NE (footswitch->getValueInterface(), nullptr);
    EXPECT_TRUE (footswitch->getCurrentState().isCheckable());
    EXPECT_TRUE (footswitch->getCurrentState().isChecked());
    EXPECT_EQ (reads(), "on");

    EXPECT_TRUE (footswitch->getActions().invoke (juce::AccessibilityActionType::toggle));
    EXPECT_FALSE (open.processor.readOnOff());
    EXPECT_FALSE (footswitch->getCurrentState().isChecked());
    EXPECT_EQ (reads(), "off");

    EXPECT_TRUE (footswitch->getActions().invoke (juce::AccessibilityActionType::press));
    EXPECT_TRUE (open.processor.readOnOff());
    EXPECT_EQ (reads(), "on");

    open.processor.writeOnOff (false);
    open.processor.stateRestored.sendSynchronousChangeMessage();
    EXPECT_EQ (reads(), "off");
    EXPECT_FALSE (footswitch->getCurrentState().isChecked());
}

// A key the pedal does not use is reported unused by the editor's window, which is what
// makes JUCE hand it on to the host (to the parent window on Windows, the next responder
// on macOS): the host's shortcuts work while the editor has the keyboard.
TEST (Accessibility, KeysThePedalDoesNotUseGoOnToTheHost)
{
    OpenEditor open;
    auto* peer = open.editor.getPeer();
    ASSERT_NE (peer, nullptr);
    const juce::KeyPress space (juce::KeyPress::spaceKey), up (juce::KeyPress::upKey);
    const juce::KeyPress ctrlUp (juce::KeyPress::upKey, juce::ModifierKeys::ctrlModifier, 0);
    const juce::KeyPress letter ('r', juce::ModifierKeys(), 'r');

    EXPECT_FALSE (peer->handleKeyPress (up)) << "an arrow with no control focused";
    open.editor.appGUI.thresholdKnob.grabKeyboardFocus();
    for (const auto& key : { space, ctrlUp, letter })
        EXPECT_FALSE (peer->handleKeyPress (key)) << "the knob took " << key.getTextDescription();
    EXPECT_TRUE (peer->handleKeyPress (up));

    open.editor.appGUI.onOffButton.grabKeyboardFocus();
    for (const auto& key : { up, letter })
        EXPECT_FALSE (peer->handleKeyPress (key)) << "the footswitch took " << key.getTextDescription();
    EXPECT_TRUE (open.processor.readOnOff());
}

#pragma once

#include "PedalControls.h"
#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <optional>

class KnobFrameDecoder;

// The threshold knob's look: 301 pre-rendered frames, one per degree of a 300-degree
// sweep. The panel picks the frame with updateImage; drawing just blits it. Frames are
// decoded when first needed: the one selected first at once, the rest in the
// background (nearest first), and any frame selected before the background got to it
// on the spot, so the knob always shows exactly the selected frame.
class KnobImage : public juce::LookAndFeel_V3, public juce::Component
{
public:
    static constexpr int frameCount = 301;

    KnobImage();
    ~KnobImage() override;

    void updateImage (float value);

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    // The frame a value selects: the value range split into equal slices, clamped to
    // the first and last frame; NaN selects the first.
    static int frameIndexFor (float value, float minimum, float range, float numberOfFrames) noexcept;

    float valueRange = 1.0f;
    float minValue = 0.0f;
    float maxValue = 1.0f;
    float numFrames = static_cast<float> (frameCount);
    juce::Image currentFrame;
    std::array<juce::Image, frameCount> frames; // null until decoded

    // Waits until every frame is decoded and held in frames.
    void decodeAllFrames();

private:
    const juce::Image& frameAt (int index);
    void collectDecodedFrames();

    std::shared_ptr<KnobFrameDecoder> decoder;
    juce::TimedCallback frameCollector { [this] { collectDecodedFrames(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobImage)
};

// The dark wood backdrop, stretched over the whole panel.
class FloorImage : public juce::Component
{
public:
    FloorImage();
    ~FloorImage() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Image picture;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FloorImage)
};

// The pedal itself, lamp lit or dark, fitted into the middle 90 % of the panel.
class EffectBaseImage : public juce::Component
{
public:
    EffectBaseImage();
    ~EffectBaseImage() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // Where the pedal is drawn in a layer of the given size.
    static juce::Rectangle<int> bodyBoxFor (int width, int height, float bodyScale) noexcept;

    float bodyScale = 0.9f;
    juce::Image onPicture;
    juce::Image offPicture;
    juce::Image currentPicture;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EffectBaseImage)
};

// Everything the user sees and touches: the pictures, the knob, the decibel
// readout, the on/off footswitch and the maker's link. From the keyboard, Tab and
// Shift+Tab go round the knob, the footswitch and the link, in that order (the order a
// screen reader reads them in); while keys are in use the focused one shows a ring.
class AppGUI : public juce::Component,
               public juce::Slider::Listener,
               public juce::Button::Listener,
               private juce::ChangeListener,
               private juce::KeyListener
{
public:
    explicit AppGUI (VelmarindAudioProcessor&);
    ~AppGUI() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void sliderValueChanged (juce::Slider*) override;
    void buttonClicked (juce::Button*) override;
    bool keyPressed (const juce::KeyPress&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void focusOfChildComponentChanged (FocusChangeType) override;

    // The controls in the keyboard's (and a screen reader's) order.
    std::array<juce::Component*, 3> controlsInOrder() noexcept;

    // Where the ring around a focused control goes, and whether one shows now.
    juce::Rectangle<float> focusRingAround (const juce::Component& control) const;
    bool showsFocusRing() const noexcept { return keyboardInUse; }

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    // "-42.0 dB": the threshold of a knob value, cut after the first decimal, in any locale.
    static juce::String readoutTextFor (double knobValue);

    // The knob position that shows a stored threshold; NaN shows as the bottom of the range.
    static float knobValueFor (float thresholdDb) noexcept;

    // The family the link is drawn in: Arial, or a metric-compatible stand-in where
    // the system has no Arial (Liberation Sans on Linux).
    static juce::String linkTypefaceFor (const juce::StringArray& installedFamilies);

    VelmarindAudioProcessor& audioProcessor;
    FloorImage floorImage;
    juce::Colour linkTextColour { 0xff526d82 };
    KnobImage knobImage;
    ThresholdKnob thresholdKnob;
    juce::Label thresholdReadout;
    Footswitch onOffButton;
    juce::HyperlinkButton websiteLink;
    juce::String websiteLinkText;
    juce::URL websiteUrl;
    EffectBaseImage effectBaseImage;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    bool keyPressed (const juce::KeyPress&, juce::Component*) override;
    void setUpKeyboardAndScreenReaders();
    void moveFocus (bool forwards);
    void setKeyboardInUse (bool inUse);
    void setUpOnOffButton();
    void setUpKnob();
    void setUpLink();
    void showOnOff (bool isOn);

    bool keyboardInUse = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AppGUI)
};

class VelmarindAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    explicit VelmarindAudioProcessorEditor (VelmarindAudioProcessor&);
    ~VelmarindAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void parentHierarchyChanged() override;
    bool keyPressed (const juce::KeyPress&) override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    // The size the editor opens at, from the height of the primary display's user
    // area (none without a display): 65 % of it when that is over 300, else 283 x 385.
    static juce::Point<float> initialSizeFor (std::optional<double> userAreaHeight) noexcept;

    static constexpr double aspectRatio = static_cast<double> (283.5f / 385.0f);

    AppGUI appGUI;
    float panelWidth = 283.5f;
    float panelHeight = 385.0f;
    double panelAspectRatio = aspectRatio;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmarindAudioProcessorEditor)
};

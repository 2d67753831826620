#include "PluginEditor.h"
#include "KnobFrameDecoder.h"
#include "PictureResources.h"

#include <BinaryData.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <functional>
#include <thread>

namespace
{
namespace pictures = Velmarind_1_0_0_BinaryData;
using pictureresources::cacheKeyFor;
using pictureresources::Resource;

// The installed fonts do not change while the plug-in is loaded: look once.
const juce::String& linkTypeface()
{
    static const auto family = AppGUI::linkTypefaceFor (juce::Font::findAllTypefaceNames());
    return family;
}

// The readout's font: JUCE's default sans-serif, which on Windows is Verdana. Wine (where
// many run Windows plug-ins on Linux) has no Verdana unless it is added, and the readout
// would stay empty: there it takes the link's family.
juce::FontOptions readoutFont (float height)
{
#if JUCE_WINDOWS
    static const auto hasVerdana = juce::Font::findAllTypefaceNames().contains ("Verdana");
    if (! hasVerdana)
        return juce::FontOptions (linkTypeface(), height, juce::Font::plain);
#endif
    return juce::FontOptions (height);
}

// What the first editor in a process sets up once before its components can be made:
// JUCE's desktop and default look (which the first component asks for) and the list
// of installed fonts (for the link). Message thread only.
void prepareDesktopAndFonts()
{
    juce::LookAndFeel::getDefaultLookAndFeel();
    linkTypeface();
}

// Puts the given pictures into JUCE's image cache, under the same key that
// juce::ImageCache::getFromMemory uses, so the components that show them find them
// there. Pictures not cached yet are decoded on two helper threads while the calling
// (message) thread does the other work given: in a host that has just loaded the
// plug-in, that work takes as long as a picture does.
void decodeIntoImageCacheWhile (const std::vector<Resource>& resources, const std::function<void()>& otherWork)
{
    std::vector<Resource> missing;
    for (const auto& resource : resources)
        if (resource.data != nullptr && juce::ImageCache::getFromHashCode (cacheKeyFor (resource.data)).isNull())
            missing.push_back (resource);

    std::vector<juce::Image> decoded (missing.size());
    std::atomic<size_t> next { 0 };
    auto decodeUntilDone = [&]
    {
        for (auto i = next++; i < missing.size(); i = next++)
            decoded[i] = juce::ImageFileFormat::loadFrom (missing[i].data, static_cast<size_t> (missing[i].size));
    };

    std::vector<std::thread> helpers;
    try
    {
        while (helpers.size() < std::min<size_t> (2, missing.size()))
            helpers.emplace_back (decodeUntilDone);
    }
    catch (const std::system_error&)
    {
        // No thread to be had: this thread decodes the pictures once its own work is done.
    }
    otherWork();
    if (helpers.empty())
        decodeUntilDone();
    for (auto& helper : helpers)
        helper.join();

    // The cache itself is only touched here, on the calling (message) thread.
    for (size_t i = 0; i < missing.size(); ++i)
        juce::ImageCache::addImageToCache (decoded[i], cacheKeyFor (missing[i].data));
}

// The backdrop and both pictures of the pedal, decoded side by side before the panel's
// members that show them are built, while this thread prepares the desktop and fonts:
// the first paint needs the backdrop and one of the pedal pictures, and these are most
// of what opening the editor costs. (The knob decodes its frames as it needs them.)
VelmarindAudioProcessor& withPanelPicturesCached (VelmarindAudioProcessor& processor)
{
    decodeIntoImageCacheWhile ({ pictureresources::named ("floor_png"), pictureresources::named ("effect_base_on_png"),
                                 pictureresources::named ("effect_base_off_png") }, // largest first, for an even split
                               prepareDesktopAndFonts);
    return processor;
}

} // namespace

static_assert (KnobImage::frameCount == KnobFrameDecoder::frameCount);

//==============================================================================
KnobImage::KnobImage() = default;

KnobImage::~KnobImage()
{
    frameCollector.stopTimer();
    for (auto index = frameCount; --index >= 0;)
        frames[static_cast<size_t> (index)] = {};
    currentFrame = {};
    decoder.reset(); // the last knob to go stops the background decoding
}

const juce::Image& KnobImage::frameAt (int index)
{
    auto& frame = frames[static_cast<size_t> (index)];
    if (frame.isNull())
    {
        if (decoder == nullptr)
        {
            decoder = KnobFrameDecoder::shared (index);
            frameCollector.startTimer (40);
        }
        frame = decoder->frame (index);
    }
    return frame;
}

// Takes the frames decoded in the background into frames (and JUCE's image cache), so
// the knob holds every frame once the sweep is decoded.
void KnobImage::collectDecodedFrames()
{
    if (decoder != nullptr && decoder->collectInto (frames))
        frameCollector.stopTimer();
}

void KnobImage::decodeAllFrames()
{
    for (int index = 0; index < frameCount; ++index)
        frameAt (index);
    collectDecodedFrames();
}

int KnobImage::frameIndexFor (float value, float minimum, float range, float numberOfFrames) noexcept
{
    const auto scale = numberOfFrames / range;
    const auto position = (value - minimum) * scale;

    if (! (position > 0.0f)) // also NaN
        return 0;

    const auto last = static_cast<float> (frameCount - 1);
    return position >= last ? frameCount - 1 : static_cast<int> (position);
}

void KnobImage::updateImage (float value)
{
    valueRange = maxValue - minValue;
    currentFrame = frameAt (frameIndexFor (value, minValue, valueRange, numFrames));
    repaint();
}

void KnobImage::drawRotarySlider (juce::Graphics& g, int, int, int width, int height, float, float, float, juce::Slider&)
{
    if (currentFrame.isNull())
        return;

    g.drawImage (currentFrame, 0, 0, width, height, 0, 0, currentFrame.getWidth(), currentFrame.getHeight(), false);
}

//==============================================================================
FloorImage::FloorImage() : picture (juce::ImageCache::getFromMemory (pictures::floor_png, pictures::floor_pngSize)) {}

FloorImage::~FloorImage() { picture = {}; }

void FloorImage::paint (juce::Graphics& g)
{
    if (picture.isNull())
        return;

    g.drawImage (picture, getBounds().toFloat(), juce::RectanglePlacement::stretchToFit, false);
}

void FloorImage::resized() {}

//==============================================================================
EffectBaseImage::EffectBaseImage() :
    onPicture (juce::ImageCache::getFromMemory (pictures::effect_base_on_png, pictures::effect_base_on_pngSize)),
    offPicture (juce::ImageCache::getFromMemory (pictures::effect_base_off_png, pictures::effect_base_off_pngSize)),
    currentPicture (onPicture)
{
}

EffectBaseImage::~EffectBaseImage()
{
    currentPicture = {};
    offPicture = {};
    onPicture = {};
}

juce::Rectangle<int> EffectBaseImage::bodyBoxFor (int width, int height, float scale) noexcept
{
    const auto margin = 1.0f - scale;
    const auto marginWidth = static_cast<float> (width) * margin;
    return { static_cast<int> (static_cast<double> (marginWidth) * 0.5),
             static_cast<int> (height * 0.6 * static_cast<double> (margin)), static_cast<int> (width * 0.9),
             static_cast<int> (height * 0.9) };
}

void EffectBaseImage::paint (juce::Graphics& g)
{
    if (currentPicture.isNull())
        return;

    const auto box = bodyBoxFor (getWidth(), getHeight(), bodyScale);
    g.drawImage (currentPicture, box.toFloat(), juce::RectanglePlacement::centred, false);
}

void EffectBaseImage::resized() {}

//==============================================================================
AppGUI::AppGUI (VelmarindAudioProcessor& processor) :
    audioProcessor (withPanelPicturesCached (processor)),
    websiteLinkText (juce::URL (JucePlugin_ManufacturerWebsite).getDomain()),
    websiteUrl (JucePlugin_ManufacturerWebsite)
{
    setUpOnOffButton();
    setUpKnob();

    thresholdReadout.setText (readoutTextFor (thresholdKnob.getValue()), juce::dontSendNotification);
    thresholdReadout.setJustificationType (juce::Justification::horizontallyCentred);

    setUpLink();
    showOnOff (audioProcessor.readOnOff());

    for (auto* child : std::initializer_list<juce::Component*> { &floorImage, &effectBaseImage, &thresholdKnob, &thresholdReadout,
                                                                 &onOffButton, &websiteLink })
        addAndMakeVisible (child);

    setUpKeyboardAndScreenReaders();
    audioProcessor.stateRestored.addChangeListener (this);
}

AppGUI::~AppGUI()
{
    audioProcessor.stateRestored.removeChangeListener (this);
    for (auto* control : controlsInOrder())
        control->removeKeyListener (this);
}

void AppGUI::setUpKeyboardAndScreenReaders()
{
    // The pictures are the controls' looks and the readout is the knob's value: a screen
    // reader hears them through the controls, not as things of their own.
    for (auto* part : std::initializer_list<juce::Component*> { &floorImage, &effectBaseImage, &thresholdReadout })
        part->setAccessible (false);
    websiteLink.setDescription (websiteUrl.toString (false));

    auto order = 0;
    for (auto* control : controlsInOrder())
    {
        control->setExplicitFocusOrder (++order);
        control->addKeyListener (this);
    }

    // A click works the pedal without taking the keyboard from the host, so the host's
    // shortcuts (Space for its transport) still reach it after the pedal was clicked.
    setMouseClickGrabsKeyboardFocus (false);
    for (auto* child : getChildren())
        child->setMouseClickGrabsKeyboardFocus (false);
    addMouseListener (this, true);
}

std::array<juce::Component*, 3> AppGUI::controlsInOrder() noexcept { return { &thresholdKnob, &onOffButton, &websiteLink }; }

// Tab and Shift+Tab go round the controls, also into them when none has the focus yet.
bool AppGUI::keyPressed (const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();
    if (key.getKeyCode() != juce::KeyPress::tabKey || modifiers.isCtrlDown() || modifiers.isAltDown() ||
        modifiers.isCommandDown())
        return false;

    setKeyboardInUse (true);
    moveFocus (! modifiers.isShiftDown());
    return true;
}

void AppGUI::moveFocus (bool forwards)
{
    const auto controls = controlsInOrder();
    const auto count = static_cast<int> (controls.size());
    auto next = forwards ? 0 : count - 1;
    for (auto index = 0; index < count; ++index)
        if (controls[static_cast<size_t> (index)]->hasKeyboardFocus (false))
            next = (index + (forwards ? 1 : count - 1)) % count;
    controls[static_cast<size_t> (next)]->grabKeyboardFocus();
}

// Any key that reaches a control means the keyboard is in use: its focus shows.
bool AppGUI::keyPressed (const juce::KeyPress&, juce::Component*)
{
    setKeyboardInUse (true);
    return false;
}

void AppGUI::mouseDown (const juce::MouseEvent&) { setKeyboardInUse (false); }

void AppGUI::focusOfChildComponentChanged (FocusChangeType) { repaint(); }

void AppGUI::setKeyboardInUse (bool inUse)
{
    if (inUse == keyboardInUse)
        return;
    keyboardInUse = inUse;
    repaint();
}

// Rings that follow the artwork: a circle just outside the knob's dark rim, a rounded
// frame around the footswitch's housing, and a rounded frame around the link's text.
juce::Rectangle<float> AppGUI::focusRingAround (const juce::Component& control) const
{
    const auto box = control.getBounds().toFloat();
    if (&control == &thresholdKnob)
        return box.withSizeKeepingCentre (box.getWidth() * 0.84f, box.getHeight() * 0.84f);
    if (&control == &onOffButton)
        return { box.getX() + box.getWidth() * 0.1f, box.getY() - box.getHeight() * 0.01f, box.getWidth() * 0.8f,
                 box.getHeight() * 0.96f };
    return box.reduced (box.getWidth() * 0.18f, 0.0f);
}

void AppGUI::paintOverChildren (juce::Graphics& g)
{
    if (! keyboardInUse)
        return;

    for (auto* control : controlsInOrder())
    {
        if (! control->hasKeyboardFocus (false))
            continue;
        const auto ring = focusRingAround (*control);
        const auto thickness = juce::jmax (1.5f, static_cast<float> (getWidth()) * 0.005f);
        g.setColour (juce::Colour (0xfffff3d6).withAlpha (0.8f));
        if (control == &thresholdKnob)
            g.drawEllipse (ring, thickness);
        else
            g.drawRoundedRectangle (ring, ring.getHeight() * 0.12f, thickness);
    }
}

// The panel itself is only a frame for its controls: a screen reader skips it.
std::unique_ptr<juce::AccessibilityHandler> AppGUI::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::ignored);
}

void AppGUI::setUpOnOffButton()
{
    onOffButton.setButtonText ("ON / OFF");
    onOffButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    onOffButton.addListener (this);
}

void AppGUI::setUpKnob()
{
    thresholdKnob.setLookAndFeel (&knobImage);
    knobImage.minValue = 0.0f;
    knobImage.maxValue = 1.0f;

    thresholdKnob.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    thresholdKnob.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    thresholdKnob.setRange (0.0, 1.0, 0.0);

    const auto value = knobValueFor (audioProcessor.readThreshold());
    thresholdKnob.setValue (static_cast<double> (value), juce::sendNotificationAsync);
    thresholdKnob.addListener (this);
    thresholdKnob.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    knobImage.updateImage (value);
}

void AppGUI::setUpLink()
{
    websiteLink.setButtonText (websiteLinkText);
    websiteLink.setURL (websiteUrl);
    websiteLink.setFont (juce::Font (juce::FontOptions (linkTypeface(), "Bold", 16.0f)), false, juce::Justification::centred);
    // The link has no parent yet, so this colours every link drawn with the default look.
    websiteLink.getLookAndFeel().setColour (juce::HyperlinkButton::textColourId, linkTextColour);
    websiteLink.addListener (this);
}

void AppGUI::paint (juce::Graphics&) {}

void AppGUI::resized()
{
    const auto width = getWidth();
    const auto height = getHeight();
    const double w = width, h = height;
    const auto f = static_cast<double> (static_cast<float> (0.25 * w));
    const auto k = static_cast<double> (static_cast<float> (0.275 * w));

    floorImage.setBounds (0, 0, width, height);
    effectBaseImage.setBounds (0, 0, width, height);
    thresholdReadout.setFont (juce::Font (readoutFont (static_cast<float> (0.03 * h))));

    auto bounds = [] (double x, double y, double bw, double bh)
    { return juce::Rectangle<int> (static_cast<int> (x), static_cast<int> (y), static_cast<int> (bw), static_cast<int> (bh)); };

    thresholdReadout.setBounds (bounds (0.515 * w - 0.5 * f, 0.545 * h, f, 0.25 * f));
    thresholdKnob.setBounds (bounds (0.515 * w - 0.5 * k, 0.34 * h, k, k));
    onOffButton.setBounds (bounds (0.375 * w, 0.67 * h, 0.28 * w, 0.168 * h));
    websiteLink.setBounds (bounds (0.5 * w - 0.25 * w, 0.95 * h, 0.5 * w, 0.05 * h));
    websiteLink.setFont (juce::Font (juce::FontOptions (linkTypeface(), static_cast<float> (0.025 * h), juce::Font::bold)), false,
                         juce::Justification::centred);
}

void AppGUI::sliderValueChanged (juce::Slider* slider)
{
    if (slider != &thresholdKnob)
        return;

    const auto value = thresholdKnob.getValue();
    const auto narrowed = static_cast<float> (value);
    audioProcessor.writeThreshold (narrowed * 100.0f - 100.0f);
    audioProcessor.applyThresholdToGate();
    knobImage.updateImage (narrowed);
    thresholdReadout.setText (readoutTextFor (value), juce::dontSendNotification);
}

void AppGUI::buttonClicked (juce::Button* button)
{
    if (button != &onOffButton)
        return;

    showOnOff (audioProcessor.toggleOnOff());
    repaint();
}

void AppGUI::showOnOff (bool isOn)
{
    effectBaseImage.currentPicture = isOn ? effectBaseImage.onPicture : effectBaseImage.offPicture;
    onOffButton.setToggleState (isOn, juce::dontSendNotification);
}

// A host restored a project while the editor was open: show the restored settings
// without writing them back, so the next save returns exactly what was restored.
void AppGUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    const auto value = knobValueFor (audioProcessor.readThreshold());
    const auto knobMoves = static_cast<double> (value) != thresholdKnob.getValue();
    thresholdKnob.setValue (static_cast<double> (value), juce::dontSendNotification);
    knobImage.updateImage (value);
    thresholdReadout.setText (readoutTextFor (thresholdKnob.getValue()), juce::dontSendNotification);
    showOnOff (audioProcessor.readOnOff()); // a screen reader hears of a switch that changes
    if (auto* handler = thresholdKnob.getAccessibilityHandler(); handler != nullptr && knobMoves)
        handler->notifyAccessibilityEvent (juce::AccessibilityEvent::valueChanged);
    repaint();
}

juce::String AppGUI::readoutTextFor (double knobValue)
{
    const auto threshold = knobValue * 100.0 - 100.0;
    char text[400];
    const auto result = std::to_chars (text, text + sizeof (text), threshold, std::chars_format::fixed, 6);
    std::string formatted (text, result.ptr);

    if (const auto point = formatted.find ('.'); point != std::string::npos)
        formatted = formatted.substr (0, point + 2);

    return juce::String (formatted + " dB");
}

float AppGUI::knobValueFor (float thresholdDb) noexcept { return std::isnan (thresholdDb) ? 0.0f : thresholdDb / 100.0f + 1.0f; }

juce::String AppGUI::linkTypefaceFor (const juce::StringArray& installedFamilies)
{
    for (const auto* family : { "Arial", "Liberation Sans", "Arimo" })
        if (installedFamilies.contains (family))
            return family;
    return "Arial";
}

//==============================================================================
VelmarindAudioProcessorEditor::VelmarindAudioProcessorEditor (VelmarindAudioProcessor& owner) :
    AudioProcessorEditor (owner),
    appGUI (owner)
{
    std::optional<double> userAreaHeight;
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        userAreaHeight = display->userArea.getHeight();

    const auto size = initialSizeFor (userAreaHeight);
    panelWidth = size.x;
    panelHeight = size.y;

    setTitle (JucePlugin_Name);
    setMouseClickGrabsKeyboardFocus (false);
    addAndMakeVisible (appGUI);

    const auto r = panelAspectRatio;
    setResizeLimits (200, static_cast<int> (200.0 / r), 1200, static_cast<int> (1200.0 / r));
    getConstrainer()->setFixedAspectRatio (r);
    setSize (static_cast<int> (panelWidth), static_cast<int> (panelHeight));
}

VelmarindAudioProcessorEditor::~VelmarindAudioProcessorEditor() = default;

juce::Point<float> VelmarindAudioProcessorEditor::initialSizeFor (std::optional<double> userAreaHeight) noexcept
{
    if (userAreaHeight.has_value())
    {
        const auto height = static_cast<float> (*userAreaHeight);
        const auto scaled = static_cast<float> (0.65 * static_cast<double> (height));

        if (scaled > 300.0f)
            return { static_cast<float> (static_cast<double> (scaled) * aspectRatio), scaled };
    }

    return { 283.5f, 385.0f };
}

void VelmarindAudioProcessorEditor::paint (juce::Graphics&) {}

// Keys come here when the host's window gave the editor the keyboard before any control
// had it: Tab goes into the controls.
bool VelmarindAudioProcessorEditor::keyPressed (const juce::KeyPress& key) { return appGUI.keyPressed (key); }

namespace
{
// The editor is named after the product where it is the window's own content (the LV2
// and CLAP editions); inside a host's or wrapper's frame, which carries the name, it is
// skipped, so a screen reader meets the controls right under the window.
class EditorAccessibility final : public juce::AccessibilityHandler
{
public:
    explicit EditorAccessibility (juce::Component& editor) : AccessibilityHandler (editor, juce::AccessibilityRole::group) {}

    juce::AccessibleState getCurrentState() const override
    {
        const auto state = AccessibilityHandler::getCurrentState();
        return getComponent().getParentComponent() != nullptr ? state.withIgnored() : state;
    }
};
} // namespace

std::unique_ptr<juce::AccessibilityHandler> VelmarindAudioProcessorEditor::createAccessibilityHandler()
{
    return std::make_unique<EditorAccessibility> (*this);
}

void VelmarindAudioProcessorEditor::resized() { appGUI.setBounds (0, 0, getWidth(), getHeight()); }

// JUCE 8 draws Windows windows with Direct2D, presenting through DirectComposition swap
// chains, which Wine (where many run Windows plug-ins on Linux) does not provide: the
// window would stay blank. Under Wine, and only there, the editor's window draws with
// JUCE's software renderer; Windows itself keeps Direct2D.
void VelmarindAudioProcessorEditor::parentHierarchyChanged()
{
#if JUCE_WINDOWS
    static const auto underWine = []
    {
        juce::DynamicLibrary ntdll ("ntdll.dll");
        return ntdll.getFunction ("wine_get_version") != nullptr;
    }();
    auto* peer = getPeer();
    if (! underWine || peer == nullptr)
        return;
    const auto software = peer->getAvailableRenderingEngines().indexOf ("Software Renderer");
    if (software >= 0 && peer->getCurrentRenderingEngine() != software)
        peer->setCurrentRenderingEngine (software);
#endif
}

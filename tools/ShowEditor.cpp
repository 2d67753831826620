// Opens a plug-in bundle's editor in a window on the desktop, as a host does (JUCE's
// VST3 hosting, or our CLAP hosting's view of a CLAP file has no editor), keeps it up for
// a while and closes it: for looking at, or taking a picture of, the editor a host shows.

#include "HostedBundle.h"

#include <iostream>

namespace
{
class EditorWindow final : public juce::DocumentWindow
{
public:
    explicit EditorWindow (juce::AudioProcessorEditor* editor) :
        DocumentWindow ("Velmarind Noisegate", juce::Colours::black, 0, true)
    {
        setUsingNativeTitleBar (false);
        setTitleBarHeight (0);
        setContentOwned (editor, true);
        setTopLeftPosition (0, 0);
        setVisible (true);
    }
};
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::cerr << "usage: velmarind-show-editor BUNDLE.vst3 [SECONDS]\n";
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    const auto seconds = argc > 2 ? juce::String (argv[2]).getIntValue() : 5;

    auto loaded = hostedbundle::load (bundle, 48000.0, 512);
    if (loaded.plugin == nullptr)
    {
        std::cerr << "error: " << loaded.error << "\n";
        return 1;
    }
    auto* editor = loaded.plugin->createEditorIfNeeded();
    if (editor == nullptr)
    {
        std::cerr << "error: the plug-in made no editor\n";
        return 1;
    }
    auto window = std::make_unique<EditorWindow> (editor);
    std::cout << "editor open: " << editor->getWidth() << "x" << editor->getHeight() << std::endl;
    juce::Timer::callAfterDelay (seconds * 1000, [] { juce::MessageManager::getInstance()->stopDispatchLoop(); });
    juce::MessageManager::getInstance()->runDispatchLoop();
    window.reset();
    return 0;
}

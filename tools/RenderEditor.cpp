// Renders the plug-in's editor, through its real component tree, to a PNG file; or,
// with --icon, the desktop icon: the lit pedal on a transparent square.

#include "PluginEditor.h"

#include <BinaryData.h>

#include <iostream>

namespace
{
// Prints both forms of the command line and returns exit code 2, which main returns for any
// argument it cannot use.
int usage()
{
    std::cerr << "usage: velmarind-render-editor OUTPUT.png [--size WIDTHxHEIGHT] [--off] [--threshold DB]\n"
                 "       velmarind-render-editor OUTPUT.png --icon SIZE\n";
    return 2;
}

bool writePng (const juce::Image& image, const juce::File& output)
{
    // JUCE's FileOutputStream writes on at the end of an existing file, so the old file is removed
    // first and only the new PNG remains.
    output.deleteFile();
    juce::FileOutputStream stream (output);
    juce::PNGImageFormat png;
    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
    {
        std::cerr << "error: could not write " << output.getFullPathName() << "\n";
        return false;
    }
    return true;
}

// Draws the lit pedal picture into a size-by-size ARGB image that starts cleared. The picture is
// scaled to fit, centred and kept in proportion, so the uncovered parts stay transparent.
juce::Image pedalIcon (int size)
{
    namespace pictures = Velmarind_1_0_0_BinaryData;
    const auto pedal = juce::ImageCache::getFromMemory (pictures::effect_base_on_png, pictures::effect_base_on_pngSize);
    juce::Image icon (juce::Image::ARGB, size, size, true);
    juce::Graphics g (icon);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (pedal, icon.getBounds().toFloat(), juce::RectanglePlacement::centred);
    return icon;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
        return usage();

    const juce::ScopedJuceInitialiser_GUI juceRuntime;
    juce::File output = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    // The icon form needs exactly four arguments. "--icon" in any other position falls through to
    // the option loop, which rejects it as unknown.
    if (argc == 4 && juce::String (argv[2]) == "--icon")
    {
        const auto size = juce::String (argv[3]).getIntValue();
        // A size outside 16..1024 exits with 1 rather than 2. This includes a non-number, which
        // reads as 0.
        return size >= 16 && size <= 1024 && writePng (pedalIcon (size), output) ? 0 : 1;
    }
    int width = 283, height = 385;
    bool gateOn = true;
    float thresholdDb = VelmarindAudioProcessor::defaultThresholdDb;

    // Any unknown argument ends in usage. So does an option whose value is missing, such as a
    // trailing --size.
    for (int i = 2; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "--off")
            gateOn = false;
        else if (arg == "--size" && i + 1 < argc)
        {
            const juce::String size (argv[++i]);
            // "640x480" gives 640 by 480. With no "x", "640" gives width 640 and height 0, which
            // the check below rejects.
            width = size.upToFirstOccurrenceOf ("x", false, false).getIntValue();
            height = size.fromFirstOccurrenceOf ("x", false, false).getIntValue();
        }
        else if (arg == "--threshold" && i + 1 < argc)
            thresholdDb = juce::String (argv[++i]).getFloatValue();
        else
            return usage();
    }

    if (width < 1 || height < 1)
        return usage();

    VelmarindAudioProcessor processor;
    // The threshold and on/off state are set before the editor exists, so it is built showing
    // them.
    processor.writeThreshold (thresholdDb);
    processor.writeOnOff (gateOn);
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    editor->setSize (width, height);

    // The snapshot is taken at scale 1, so the PNG is exactly width by height pixels.
    const auto snapshot = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    if (! writePng (snapshot, output))
        return 1;
    std::cout << "Wrote " << output.getFullPathName() << " (" << width << " x " << height << ")\n";
    return 0;
}

// Decoding the pictures and opening the editor, cold (empty image cache) and warm,
// next to a plain sequential decode of the 301 knob frames in the same run.

#include "../tests/HostedPlugin.h"
#include "../tests/MemoryUse.h"
#include "PluginEditor.h"

#include <BinaryData.h>
#include <benchmark/benchmark.h>

namespace
{
namespace pictures = Velmarind_1_0_0_BinaryData;

void emptyTheImageCache() { juce::ImageCache::releaseUnusedImages(); }

std::vector<std::pair<const char*, int>> resources (int count)
{
    std::vector<std::pair<const char*, int>> all;
    for (int index = 0; index < count; ++index)
    {
        int size = 0;
        const auto* data = pictures::getNamedResource (pictures::namedResourceList[index], size);
        all.emplace_back (data, size);
    }
    return all;
}

void decodeCold (benchmark::State& state, int count)
{
    const auto all = resources (count);
    double decodedBytes = 0, pngBytes = 0;
    for (auto _ : state)
    {
        std::vector<juce::Image> held;
        held.reserve (all.size());
        for (const auto& [data, size] : all)
            held.push_back (juce::ImageCache::getFromMemory (data, size));

        state.PauseTiming();
        decodedBytes = pngBytes = 0;
        for (size_t i = 0; i < held.size(); ++i)
        {
            const juce::Image::BitmapData pixels (held[i], juce::Image::BitmapData::readOnly);
            decodedBytes += static_cast<double> (pixels.lineStride) * held[i].getHeight();
            pngBytes += all[i].second;
        }
        held.clear();
        emptyTheImageCache();
        state.ResumeTiming();
    }
    state.counters["decoded_MB"] = decodedBytes / 1e6;
    state.counters["png_MB"] = pngBytes / 1e6;
}

std::unique_ptr<juce::AudioProcessorEditor> openAndPaint (VelmarindAudioProcessor& processor)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    editor->setSize (283, 385);
    const auto firstPaint = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    benchmark::DoNotOptimize (firstPaint.getPixelData());
    return editor;
}

KnobImage& knobOf (juce::AudioProcessorEditor& editor)
{
    return dynamic_cast<VelmarindAudioProcessorEditor&> (editor).appGUI.knobImage;
}

// Constructing the editor and painting it once, with an empty image cache (cold: a
// first open, or one after the cache has let the pictures go) or with every picture
// still cached from an earlier open whose knob was swept over its range (warm).
void openEditor (benchmark::State& state, bool warmCache)
{
    VelmarindAudioProcessor processor;
    if (warmCache)
        knobOf (*openAndPaint (processor)).decodeAllFrames();

    for (auto _ : state)
    {
        auto editor = openAndPaint (processor);

        state.PauseTiming();
        editor.reset(); // stops the background decoding: part of closing, not of opening
        if (! warmCache)
            emptyTheImageCache();
        state.ResumeTiming();
    }
}

// A cold open followed at once by a sweep of the knob over all 301 frames, the
// worst case for frames not decoded yet; and the resident size after each.
void openAndSweep (benchmark::State& state)
{
    VelmarindAudioProcessor processor;
    double openedKb = 0, sweptKb = 0, beforeKb = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        beforeKb = static_cast<double> (memoryuse::residentKilobytes());
        state.ResumeTiming();

        auto editor = openAndPaint (processor);
        state.PauseTiming();
        openedKb = static_cast<double> (memoryuse::residentKilobytes());
        state.ResumeTiming();

        auto& gui = dynamic_cast<VelmarindAudioProcessorEditor&> (*editor).appGUI;
        for (int frame = 0; frame < KnobImage::frameCount; ++frame)
            gui.thresholdKnob.setValue ((frame + 0.5) / KnobImage::frameCount, juce::sendNotificationSync);
        benchmark::DoNotOptimize (gui.knobImage.currentFrame.getPixelData());

        state.PauseTiming();
        gui.knobImage.decodeAllFrames();
        sweptKb = static_cast<double> (memoryuse::residentKilobytes());
        editor.reset();
        emptyTheImageCache();
        state.ResumeTiming();
    }
    state.counters["resident_before_open_MB"] = beforeKb / 1024.0;
    state.counters["resident_after_open_MB"] = openedKb / 1024.0;
    state.counters["resident_after_sweep_MB"] = sweptKb / 1024.0;
}
// The editor opened as a DAW opens it: the built VST3 loaded through JUCE's hosting and
// its editor created, with the plug-in's image cache cold (every iteration loads the
// bundle afresh, as the first open after a host starts does).
void openHostedEditor (benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        auto plugin = hosted::loadBundle();
        if (plugin == nullptr)
        {
            state.SkipWithError ("cannot load the built VST3");
            return;
        }
        state.ResumeTiming();

        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditor());
        benchmark::DoNotOptimize (editor.get());

        state.PauseTiming();
        editor.reset();
        plugin.reset(); // the last instance unloads the bundle, and its image cache with it
        state.ResumeTiming();
    }
}
} // namespace

// One picture, decoded straight from its PNG: what the first paint cannot do without.
void decodeOne (benchmark::State& state, const char* name)
{
    int size = 0;
    const auto* data = pictures::getNamedResource (name, size);
    for (auto _ : state)
    {
        auto image = juce::ImageFileFormat::loadFrom (data, static_cast<size_t> (size));
        benchmark::DoNotOptimize (image.getPixelData());
    }
}

BENCHMARK_CAPTURE (decodeOne, floor, "floor_png")->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (decodeOne, pedalOn, "effect_base_on_png")->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (decodeOne, knobFrame, "knob_174_png")->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (decodeCold, knobFramesSequential, 301)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (decodeCold, allPictures, 304)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (openEditor, cold, false)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (openEditor, warm, true)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (openHostedEditor)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (openAndSweep)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (5);

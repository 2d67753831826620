// Decoding the pictures and opening the editor, cold (empty image cache) and warm,
// next to a plain sequential decode of the 301 knob frames in the same run.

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

void openEditor (benchmark::State& state, bool warmCache)
{
    VelmarindAudioProcessor processor;
    std::unique_ptr<KnobImage> keepsCacheWarm;
    if (warmCache)
        keepsCacheWarm = std::make_unique<KnobImage>();

    for (auto _ : state)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        editor->setSize (283, 385);
        const auto firstPaint = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        benchmark::DoNotOptimize (firstPaint.getPixelData());

        state.PauseTiming();
        editor.reset();
        if (! warmCache)
            emptyTheImageCache();
        state.ResumeTiming();
    }
}
} // namespace

BENCHMARK_CAPTURE (decodeCold, knobFramesSequential, 301)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (decodeCold, allPictures, 304)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (openEditor, cold, false)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (openEditor, warm, true)->Unit (benchmark::kMillisecond)->UseRealTime();

namespace
{
void knobCold (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto knob = std::make_unique<KnobImage>();
        benchmark::DoNotOptimize (knob->frames[300].getPixelData());
        state.PauseTiming();
        knob.reset();
        emptyTheImageCache();
        state.ResumeTiming();
    }
}
} // namespace
BENCHMARK (knobCold)->Unit (benchmark::kMillisecond)->UseRealTime();

// The LV2 edition's run() as a host calls it (lilv's lilv_instance_run is an inline call
// of the descriptor's run): the built bundle's binary loaded with dlopen, stereo, 512
// frames from an input buffer into a separate output buffer, as most hosts connect
// them. Next to it, in the same binary, processBlock on the same blocks (benchmark
// "processor", which copies the block into its buffer and gates it in place).

#include "BlockBenchmarks.h"

#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

#include <dlfcn.h>

#include <map>
#include <string>

namespace
{
using namespace blockbenchmarks;

class UridMap
{
public:
    LV2_URID_Map map { this, [] (LV2_URID_Map_Handle self, const char* uri)
                       {
                           auto& known = static_cast<UridMap*> (self)->ids;
                           return known.emplace (uri, static_cast<LV2_URID> (known.size() + 1)).first->second;
                       } };

private:
    std::map<std::string, LV2_URID> ids;
};

const LV2_Descriptor* stereoDescriptor()
{
    static void* library = dlopen (VELMARIND_LV2_BUNDLE "/velmarind_noisegate.so", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return nullptr;
    using DescriptorFunction = const LV2_Descriptor* (*)(uint32_t);
    const auto descriptor = reinterpret_cast<DescriptorFunction> (dlsym (library, "lv2_descriptor"));
    return descriptor != nullptr ? descriptor (0) : nullptr;
}

void lv2Run (benchmark::State& state, Level level, bool inPlace)
{
    const auto* descriptor = stereoDescriptor();
    if (descriptor == nullptr)
    {
        state.SkipWithError ("the LV2 bundle could not be loaded");
        return;
    }
    UridMap urids;
    const LV2_Feature mapFeature { LV2_URID__map, &urids.map };
    const LV2_Feature* features[] { &mapFeature, nullptr };
    auto* instance = descriptor->instantiate (descriptor, sampleRate, "", features);

    const auto source = testBlock (level);
    juce::AudioBuffer<float> output (2, blockSize);
    float threshold = -42.05f, on = 1.0f, enabled = 1.0f;
    descriptor->connect_port (instance, 0, inPlace ? output.getWritePointer (0) : const_cast<float*> (source.getReadPointer (0)));
    descriptor->connect_port (instance, 1, inPlace ? output.getWritePointer (1) : const_cast<float*> (source.getReadPointer (1)));
    descriptor->connect_port (instance, 2, output.getWritePointer (0));
    descriptor->connect_port (instance, 3, output.getWritePointer (1));
    descriptor->connect_port (instance, 4, &threshold);
    descriptor->connect_port (instance, 5, &on);
    descriptor->connect_port (instance, 6, &enabled);
    descriptor->activate (instance);

    for (auto _ : state)
    {
        if (inPlace)
            output.makeCopyOf (source, true);
        descriptor->run (instance, blockSize);
        benchmark::DoNotOptimize (output.getReadPointer (0));
    }
    setFrames (state);
    descriptor->deactivate (instance);
    descriptor->cleanup (instance);
}
} // namespace

BENCHMARK_CAPTURE (lv2Run, open, Level::aboveThreshold, false);
BENCHMARK_CAPTURE (lv2Run, closed, Level::belowThreshold, false);
BENCHMARK_CAPTURE (lv2Run, openInPlace, Level::aboveThreshold, true);

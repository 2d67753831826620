/*
 * Looks up embedded pictures by name. Knob frame names carry a three-digit index, so 7 becomes
 * "knob_007_png". Cache keys are the addresses of the pictures' data.
 */
#include "PictureResources.h"

#include <BinaryData.h>

namespace pictureresources
{
Resource named (const juce::String& name)
{
    int size = 0;
    const auto* data = Velmarind_1_0_0_BinaryData::getNamedResource (name.toRawUTF8(), size);
    return { data, size };
}

Resource knobFrame (int index) { return named (juce::String::formatted ("knob_%03d_png", index)); }

juce::int64 cacheKeyFor (const void* data) { return static_cast<juce::int64> (reinterpret_cast<juce::pointer_sized_int> (data)); }
} // namespace pictureresources

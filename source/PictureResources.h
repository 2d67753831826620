#pragma once

#include <juce_graphics/juce_graphics.h>

// The pictures compiled into the plug-in, found by name, and the key JUCE's image
// cache files each one under.
namespace pictureresources
{
struct Resource
{
    const char* data;
    int size;
};

// Null data and size 0 for a name the catalogue does not hold.
Resource named (const juce::String& name);

// The knob's frame for the given index, 0 to 300.
Resource knobFrame (int index);

// The key juce::ImageCache::getFromMemory uses for the picture at this address.
juce::int64 cacheKeyFor (const void* data);
} // namespace pictureresources

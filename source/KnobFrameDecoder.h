#pragma once

#include "PictureResources.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

// Decodes the knob frames that JUCE's image cache does not hold yet on a background
// thread, nearest the first frame shown first. The message thread takes a frame when
// the knob needs it, decoding it there and then if the thread has not got to it, and
// puts each frame into the image cache once, where every open editor finds it. All
// open knobs share one decoder; the last to close stops it, which waits at most for
// the one frame in hand.
class KnobFrameDecoder
{
public:
    static constexpr int frameCount = 301;

    explicit KnobFrameDecoder (int firstFrame);
    ~KnobFrameDecoder();

    KnobFrameDecoder (const KnobFrameDecoder&) = delete;
    KnobFrameDecoder& operator= (const KnobFrameDecoder&) = delete;

    // The decoder the open knobs share, made when the first of them needs one.
    // Message thread only.
    static std::shared_ptr<KnobFrameDecoder> shared (int firstFrame);

    // A frame, decoded: now if nobody has begun it, else once the thread has finished
    // it (under a millisecond). Message thread only.
    const juce::Image& frame (int index);

    // Hands over the frames decoded since the last call; true once every frame is
    // decoded and handed over. Message thread only.
    bool collectInto (std::array<juce::Image, frameCount>& frames);

private:
    enum State
    {
        pending,
        decoding,
        decoded
    };

    struct Slot
    {
        pictureresources::Resource resource {};
        std::atomic<int> state { pending };
        juce::Image image;   // written by whoever claimed the slot, read once decoded
        bool cached = false; // message thread only
    };

    static bool claim (Slot& slot);
    static void decode (Slot& slot);
    static const juce::Image& cachedImage (Slot& slot);
    void decodeInOrder();

    std::array<Slot, frameCount> slots;
    std::vector<int> order;
    std::atomic<bool> cancelled { false };
    std::thread worker;
};

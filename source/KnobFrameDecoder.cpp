/*
 * Finds each knob frame's picture, takes any frame JUCE's image cache already holds as decoded,
 * and lists the rest in order of distance from the first frame shown for a worker thread to
 * decode. Each slot moves from pending to decoding to decoded through one compare-exchange, so the
 * worker and the message thread between them decode a frame only once, and the loser of that race
 * waits for the winner's release store. Only the message thread adds frames to the image cache.
 */
#include "KnobFrameDecoder.h"

using pictureresources::cacheKeyFor;

KnobFrameDecoder::KnobFrameDecoder (int firstFrame)
{
    for (int index = 0; index < frameCount; ++index)
    {
        auto& slot = slots[static_cast<size_t> (index)];
        slot.resource = pictureresources::knobFrame (index);
        // The key is the address of the frame's PNG data, so a frame cached by an earlier decoder
        // of the same resource is found here.
        slot.image = juce::ImageCache::getFromHashCode (cacheKeyFor (slot.resource.data));
        slot.cached = slot.image.isValid();
        if (slot.cached)
            slot.state = decoded;
    }

    // The knob decodes the first frame itself, at once; the thread starts beside it.
    for (int distance = 1; distance < frameCount; ++distance)
        for (const auto index : { firstFrame + distance, firstFrame - distance })
            if (juce::isPositiveAndBelow (index, frameCount) && slots[static_cast<size_t> (index)].state == pending)
                order.push_back (index);

    // The order leaves out the first frame and every cached frame: for a first frame of 150 it
    // runs 151, 149, 152, 148 and so on. When every other frame is cached it is empty and no
    // thread starts.
    if (! order.empty())
    {
        try
        {
            worker = std::thread ([this] { decodeInOrder(); });
        }
        catch (const std::system_error&)
        {
            // No thread to be had: every frame is then decoded when it is first shown.
        }
    }
}

KnobFrameDecoder::~KnobFrameDecoder()
{
    // Set before the join, so decodeInOrder returns at its next check instead of working through
    // the rest of the order.
    cancelled = true;
    if (worker.joinable())
        worker.join();
}

std::shared_ptr<KnobFrameDecoder> KnobFrameDecoder::shared (int firstFrame)
{
    // A weak pointer owns nothing: once the last knob drops its decoder, lock gives null and the
    // next call builds a new one from its own first frame. While one lives, firstFrame is ignored.
    static std::weak_ptr<KnobFrameDecoder> current;
    auto decoder = current.lock();
    if (decoder == nullptr)
    {
        decoder = std::make_shared<KnobFrameDecoder> (firstFrame);
        current = decoder;
    }
    return decoder;
}

const juce::Image& KnobFrameDecoder::frame (int index)
{
    auto& slot = slots[static_cast<size_t> (index)];
    // Only a pending slot can be claimed. A slot the worker is decoding is waited on until its
    // decoded store, and a decoded slot ends the wait at once.
    if (claim (slot))
        decode (slot);
    else
        while (slot.state.load (std::memory_order_acquire) != decoded)
            std::this_thread::yield();
    return cachedImage (slot);
}

bool KnobFrameDecoder::collectInto (std::array<juce::Image, frameCount>& frames)
{
    auto complete = true;
    for (size_t index = 0; index < slots.size(); ++index)
    {
        auto& slot = slots[index];
        // The acquire load pairs with decode's release store, so a slot seen as decoded has its
        // image visible here.
        if (slot.state.load (std::memory_order_acquire) != decoded)
            complete = false;
        else if (frames[index].isNull())
            frames[index] = cachedImage (slot);
    }
    return complete;
}

bool KnobFrameDecoder::claim (Slot& slot)
{
    auto expected = static_cast<int> (pending);
    return slot.state.compare_exchange_strong (expected, decoding, std::memory_order_acquire);
}

void KnobFrameDecoder::decode (Slot& slot)
{
    slot.image = juce::ImageFileFormat::loadFrom (slot.resource.data, static_cast<size_t> (slot.resource.size));
    // Stored after the image is assigned, with release, so a reader that sees decoded also sees
    // the image.
    slot.state.store (decoded, std::memory_order_release);
}

// The image cache is touched on the message thread only.
const juce::Image& KnobFrameDecoder::cachedImage (Slot& slot)
{
    if (! slot.cached)
    {
        juce::ImageCache::addImageToCache (slot.image, cacheKeyFor (slot.resource.data));
        slot.cached = true;
    }
    return slot.image;
}

void KnobFrameDecoder::decodeInOrder()
{
    for (const auto index : order)
    {
        // Checked before each frame, so cancelling waits at most for the frame being decoded.
        if (cancelled)
            return;
        auto& slot = slots[static_cast<size_t> (index)];
        if (claim (slot))
            decode (slot);
    }
}

// The audio thread must never touch the heap. Every global allocation function is
// replaced by one that counts calls made while the calling thread is "armed".

#include "AudioFuzzer.h"
#include "PluginProcessor.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

namespace
{
// Per thread, so only allocations made on a thread while it is armed are counted; setup and
// control calls, on this thread while disarmed or on any other, pass unseen.
thread_local bool armed = false;
// Atomic so counts from several armed threads are never lost; every test below expects it to stay
// at zero.
std::atomic<int> armedAllocations { 0 };

// Backs the plain and array forms: counts when armed, then asks malloc for at least one byte so a
// zero-size request still gets a distinct pointer, and throws bad_alloc as a throwing new must.
void* allocate (std::size_t size)
{
    if (armed)
        ++armedAllocations;
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    if (armed)
        ++armedAllocations;
    const auto align = static_cast<std::size_t> (alignment);
    // aligned_alloc wants a size that is a whole multiple of the alignment, so the size is rounded
    // up: 10 bytes at alignment 64 becomes 64, and 65 becomes 128.
    if (auto* p = std::aligned_alloc (align, (size + align - 1) / align * align))
        return p;
    throw std::bad_alloc();
}

// Arms the current thread for its lifetime and disarms it on exit, even by exception; scopes do
// not nest, since an inner one's destructor disarms the outer one too.
struct ArmedScope
{
    ArmedScope() { armed = true; }
    ~ArmedScope() { armed = false; }
};
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    return armed ? (++armedAllocations, std::malloc (size)) : std::malloc (size);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    return armed ? (++armedAllocations, std::malloc (size)) : std::malloc (size);
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
// Every allocation above comes from malloc or aligned_alloc, so each delete form, sized or
// aligned, hands memory back to free and is never counted.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

TEST (RealtimeSafety, ProcessBlockNeverAllocates)
{
    VelmarindAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);

    // Buffers are made before arming: the host owns them, not the audio thread.
    const int sizes[] { 512, 1, 7, 4096, 0, 333 };
    std::vector<juce::AudioBuffer<float>> buffers;
    // Sizes include 0, 1, an odd 7 and 4096, which is eight times the 512 announced to
    // prepareToPlay.
    for (const auto size : sizes)
        buffers.emplace_back (2, size);
    // A third channel beyond the stereo layout the processor was prepared for.
    juce::AudioBuffer<float> threeChannels (3, 256);
    juce::MidiBuffer midi;
    const auto signal = testsignals::bursts();
    std::int64_t position = 0;

    auto processAll = [&]
    {
        for (auto& buffer : buffers)
        {
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (c, i, signal (c, position + i, 48000.0));
            // Advancing by each block's length keeps the signal continuous across blocks of
            // different sizes.
            position += buffer.getNumSamples();

            // Armed only for processBlock, so filling the buffer above stays outside the count.
            const ArmedScope onTheAudioThread;
            processor.processBlock (buffer, midi);
        }
    };

    for (int round = 0; round < 50; ++round)
    {
        processAll();

        // Control changes between blocks, as the editor and host make them.
        processor.writeThreshold (-100.0f + static_cast<float> (round) * 2.0f);
        processor.applyThresholdToGate();
        // The threshold sweeps from -100 to -2 dB over the 50 rounds, and the switch flips on
        // rounds 3, 10, 17 and so on, so blocks run in both states.
        if (round % 7 == 3)
            processor.toggleOnOff();
        if (round % 11 == 5)
            buffers[0].setSample (1, 17, std::numeric_limits<float>::quiet_NaN());

        // Declared after the control calls, so those run disarmed and only this extra
        // three-channel block is checked.
        const ArmedScope onTheAudioThread;
        processor.processBlock (threeChannels, midi);
    }

    EXPECT_EQ (armedAllocations.load(), 0);
}

TEST (RealtimeSafety, ProcessBlockNeverAllocatesUnderHostileInput)
{
    AudioFuzzer fuzzer;
    // The callback wraps only the fuzzer's processBlock call in an armed scope; the block count
    // confirms that all 1500 ran.
    const auto findings = fuzzer.run (7u, 1500,
                                      [] (const std::function<void()>& processBlock)
                                      {
                                          const ArmedScope onTheAudioThread;
                                          processBlock();
                                      });
    EXPECT_EQ (findings.blocks, 1500);
    EXPECT_EQ (armedAllocations.load(), 0);
}

TEST (RealtimeSafety, TheCounterSeesAnAllocation)
{
    const auto before = armedAllocations.load();
    {
        const ArmedScope armedHere;
        // Two counted allocations: the vector object itself and its storage for ten ints.
        auto* leaked = new std::vector<int> (10);
        delete leaked;
    }
    EXPECT_EQ (armedAllocations.load() - before, 2);
    // Taking back the two counts keeps the zero checks of the other tests valid in any order the
    // tests run.
    armedAllocations = before;
}

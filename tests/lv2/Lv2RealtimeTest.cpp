// run() is the host's real-time call: it must never touch the heap. This binary counts
// every malloc, calloc and realloc (operator new ends in malloc too) made while the
// calling thread is armed, in the plug-in as anywhere else in the process.

#include "../CountedAllocations.h"
#include "../TestSignals.h"
#include "Lv2Host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

using allocations::armedAllocations;
using allocations::ArmedScope;

// Controls moved every block, the switch and the host's bypass flipped, NaN blocks,
// zero-length runs, blocks longer than the plug-in's own room with an output left
// unconnected, channels on crossed buffers, on both editions: not one allocation inside
// run().
TEST (Lv2Realtime, RunNeverAllocates)
{
    lv2host::World world;
    for (const auto& edition : { lv2host::stereoEdition(), lv2host::monoEdition() })
    {
        lv2host::Instance instance (world, edition, 48000.0, 12000);
        ASSERT_TRUE (instance.isValid());
        std::vector<float> in (12000), out (12000);
        for (int block = 0; block < 60; ++block)
        {
            const auto n = std::vector<int> { 512, 0, 1, 7, 12000, 333 }[static_cast<size_t> (block % 6)];
            for (int i = 0; i < n; ++i)
                in[static_cast<size_t> (i)] =
                    block % 9 == 4 ? std::nanf ("") : testsignals::bursts() (0, block * 12000 + i, 48000.0);
            instance.threshold = -100.0f + static_cast<float> (block);
            instance.on = block % 7 == 3 ? 0.0f : 1.0f;
            instance.enabled = block % 11 == 5 ? 0.0f : 1.0f;
            instance.connect ("audio_out_1", block % 5 == 2 ? nullptr : out.data());
            instance.connect ("audio_in_1", in.data());
            if (edition.channels == 2 && block % 4 == 1) // the channels' buffers crossed
            {
                instance.connect ("audio_in_2", out.data());
                instance.connect ("audio_out_2", in.data());
            }

            const ArmedScope scope;
            lilv_instance_run (instance.handle(), static_cast<uint32_t> (n));
        }
        EXPECT_EQ (armedAllocations.load(), 0) << edition.uri;
    }
}

// The counter itself works.
TEST (Lv2Realtime, CountsAnAllocation)
{
    const auto before = armedAllocations.load();
    {
        const ArmedScope scope;
        auto* volatile p = std::malloc (16);
        std::free (p);
    }
    EXPECT_EQ (armedAllocations.load(), before + 1);
}

// process() is the host's real-time call: it must never touch the heap, whatever the
// events, states and buffers the host hands it.

#include "../CountedAllocations.h"
#include "../TestSignals.h"
#include "ClapHost.h"

#include <gtest/gtest.h>

#include <cmath>

using allocations::armedAllocations;
using allocations::ArmedScope;

// Parameter values and modulation at many frames, the switch and the host's bypass
// flipped, NaN blocks, zero-length and long blocks, in place and apart, a state loaded
// between blocks, on both editions: not one allocation inside process().
TEST (ClapRealtime, ProcessNeverAllocates)
{
    claphost::Library library;
    for (const auto* id : { claphost::stereoId, claphost::monoId })
    {
        claphost::Instance instance (library, id, 48000.0, 12000);
        ASSERT_TRUE (instance.isValid());
        std::vector<std::vector<float>> in (instance.channels, std::vector<float> (12000)), out = in;
        claphost::EventList events;
        for (int block = 0; block < 60; ++block)
        {
            const auto n = std::vector<uint32_t> { 512, 0, 1, 7, 12000, 333 }[static_cast<size_t> (block % 6)];
            for (auto& channel : in)
                for (uint32_t i = 0; i < n; ++i)
                    channel[i] = block % 9 == 4 ? std::nanf ("") : testsignals::bursts() (0, block * 12000 + i, 48000.0);
            events.clear();
            for (uint32_t at = 0; at < n; at += 97)
            {
                events.value (at, claphost::threshold, -100.0 + block + at % 7);
                events.modulation (at, claphost::threshold, static_cast<double> (at % 13) - 6.0);
            }
            events.value (n / 2, claphost::on, block % 7 == 3 ? 0.0 : 1.0);
            events.value (n / 3, claphost::bypass, block % 11 == 5 ? 1.0 : 0.0);
            if (block % 10 == 9)
            {
                ASSERT_TRUE (instance.load (claphost::stateBytes (-20.0f, true)));
            }

            std::vector<const float*> inputs;
            std::vector<float*> outputs;
            for (size_t c = 0; c < in.size(); ++c)
            {
                inputs.push_back (in[c].data());
                outputs.push_back (block % 2 == 0 ? out[c].data() : in[c].data());
            }
            const ArmedScope scope;
            instance.process (inputs, outputs, n, events);
        }
        EXPECT_EQ (armedAllocations.load(), 0) << id;
    }
}

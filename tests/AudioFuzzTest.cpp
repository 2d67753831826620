// Hostile audio and hostile hosts: the output stays finite whenever the block's input
// is, saved states stay well-formed, and (under AddressSanitizer) nothing is read or
// written out of range.

#include "AudioFuzzer.h"

#include <gtest/gtest.h>

TEST (AudioFuzz, OutputStaysFiniteAndStatesWellFormed)
{
    for (const unsigned seed : { 1u, 2u, 3u, 20261213u })
    {
        SCOPED_TRACE (seed);
        AudioFuzzer fuzzer;
        const auto findings = fuzzer.run (seed, 1500);
        EXPECT_EQ (findings.blocks, 1500);
        EXPECT_EQ (findings.nonFiniteOutputsForFiniteInput, 0);
        EXPECT_EQ (findings.badSavedStates, 0);
    }
}

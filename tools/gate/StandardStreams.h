#pragma once

// Standard input and output as velmarind-gate uses them for "-": the audio a pipeline
// sends in is held in a temporary file (the readers need to seek, and an automatic
// threshold reads the recording twice), and a result is written complete, header and
// all, before it goes out.

#include <juce_core/juce_core.h>

#include <atomic>

namespace standardstreams
{
// Copies standard input, to its end, into the file. Throws gatefile::Failure.
void readInputInto (const juce::File& file, const std::atomic<bool>& interrupted);

// Copies the file to standard output. A reader that has gone away (a closed pipe)
// throws gatefile::Failure with exit code 1; SIGPIPE must be ignored.
void writeOutputFrom (const juce::File& file);
} // namespace standardstreams

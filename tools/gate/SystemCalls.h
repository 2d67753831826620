#pragma once

// What velmarind-gate asks of the operating system where POSIX systems and Windows
// differ: opening files by name, telling a terminal from a pipe, its own arguments and
// a reader that went away.

#include <juce_core/juce_core.h>

namespace systemcalls
{
constexpr int standardInput = 0;
constexpr int standardOutput = 1;
constexpr int standardError = 2;

// File descriptors for reading and for writing (created or emptied, readable by the
// user only), not inherited by programs the tool starts; -1 and errno on failure.
int openForReading (const juce::File&);
int openForWriting (const juce::File&);

bool isTerminal (int descriptor);

// The program's arguments as the user typed them, whatever their characters.
juce::StringArray arguments (int argc, char** argv);

// Standard input and output carry bytes as they are, and a write to a pipe whose reader
// has gone fails (as an error the tool reports) instead of ending the program.
void prepareStandardStreams();
} // namespace systemcalls

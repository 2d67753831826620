#pragma once

// Standard input and output as velmarind-gate uses them for "-".
//
// A WAV stream comes in as it arrives: its header is read ahead (and given sizes JUCE's
// reader can work with, where the encoder left placeholders), then its samples straight
// from the pipe. Any other stream, or one to be read twice (an automatic threshold), is
// held in a temporary file first.
//
// A WAV, FLAC or Ogg Vorbis result goes out as it is made: its header is held back until
// the length it must state is known (or stated unknown, as streaming encoders do). An
// AIFF result is made in a temporary file and then sent.

#include "ChunkQueue.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace standardstreams
{
// The first bytes of standard input, read to see what it holds.
juce::MemoryBlock peekInput (size_t bytes);

// Whether those bytes begin a WAV stream that can be read as it arrives.
bool isLiveWav (const juce::MemoryBlock& start);

// Copies standard input, to its end, into the file, after the bytes already taken from
// it. Throws gatefile::Failure.
void readInputInto (const juce::File& file, const juce::MemoryBlock& alreadyRead, const std::atomic<bool>& interrupted);

// Standard input as a stream JUCE's WAV reader can take: the header from memory, the
// samples from the pipe. It seeks forward only (JUCE asks for nothing more when reading
// in order).
class LiveInput final : public juce::InputStream
{
public:
    // Reads the rest of the header, after the bytes already taken. Throws
    // gatefile::Failure where the stream ends or is no WAV.
    explicit LiveInput (juce::MemoryBlock alreadyRead);
    ~LiveInput() override;

    // The frames the header promised, where its size was real (not a placeholder).
    std::optional<juce::int64> promisedFrames() const;
    // Once the stream has ended: the frames it held.
    std::optional<juce::int64> framesHeld() const;

    juce::int64 getTotalLength() override { return -1; }
    bool isExhausted() override;
    int read (void* destination, int bytes) override;
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;

private:
    // Copies up to `bytes` from the pipe at `consumed`, from the chunks read ahead.
    size_t takeFromPipe (char* destination, size_t bytes);

    juce::int64 dataStart() const { return static_cast<juce::int64> (header.getSize()); }

    juce::MemoryBlock header;
    juce::int64 frameBytes = 1;
    std::optional<juce::int64> promised, ended;
    juce::int64 position = 0, consumed = 0; // consumed: bytes taken from the pipe, the header's included
    std::vector<char> buffer;               // the chunk being read from
    size_t used = 0;
    std::shared_ptr<ChunkQueue> ahead; // chunks read ahead from the pipe
};

// Standard output as a stream for JUCE's writers. What they write before release() is
// held back; release() hands it to the given edit, then sends it, and everything after
// goes out as it comes (in large pieces, written by a thread of its own). It cannot seek back: writers that try leave what they
// had written.
class LiveOutput final : public juce::OutputStream
{
public:
    LiveOutput();

    void release (const std::function<void (juce::MemoryBlock& header)>& edit);
    // Where writing failed: why.
    juce::String failure() const;

    ~LiveOutput() override;

    void flush() override;
    bool setPosition (juce::int64 newPosition) override { return newPosition == position; }
    juce::int64 getPosition() override { return position; }
    bool write (const void* data, size_t bytes) override;

private:
    void send (const std::vector<char>& chunk);
    void sendPending();

    juce::MemoryBlock held;
    std::vector<char> pending; // sent in large pieces, by the thread behind
    bool holding = true;
    juce::int64 position = 0;
    ChunkQueue behind { 4 };
    mutable std::mutex problemLock;
    juce::String problem;
    std::atomic<bool> failed { false };
    std::thread sender;
};

// Copies the file to standard output. A reader that has gone away (a closed pipe)
// throws gatefile::Failure with exit code 1; SIGPIPE must be ignored.
void writeOutputFrom (const juce::File& file);

// What a closed pipe downstream is reported as.
juce::String closedPipeMessage();
} // namespace standardstreams

/*
 * Carries audio through standard input and output. peekInput reads the first bytes and isLiveWav
 * decides from them whether to spool the rest to a file (readInputInto) or read it as it arrives
 * (LiveInput). LiveInput parses the WAV header up to the samples, then serves reads from chunks
 * that a detached thread pulls from the pipe into a shared ChunkQueue. LiveOutput collects writes
 * into chunks that a sender thread writes out, and it can hold bytes back until release edits
 * them. writeOutputFrom copies a finished file to standard output.
 */
#include "StandardStreams.h"

#include "AudioFileCheck.h"
#include "GateFile.h"
#include "SystemCalls.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h> // MinGW's too: read, write and close
#include <utility>
#include <vector>

namespace standardstreams
{
namespace
{
constexpr size_t chunkBytes = 1 << 20;
constexpr juce::int64 largestHeader = 1 << 20; // chunks before the samples: tags, pictures

// Reads errno, so it must be called before any other system call can change it.
juce::String systemError() { return juce::String (std::strerror (errno)); }

// A pipe holds 64 KiB unless asked for more; a larger one takes a quarter of the time to
// carry a recording through (fewer wake-ups on both of its ends).
void widenPipe (int descriptor)
{
#ifdef F_SETPIPE_SZ
    ::fcntl (descriptor, F_SETPIPE_SZ, static_cast<int> (chunkBytes));
#else
    // Where the pipe size cannot be set, the pipe simply keeps its default size. A failing fcntl
    // is ignored in the same way.
    juce::ignoreUnused (descriptor);
#endif
}

// Reads until `bytes` have come or the input ends; false on an error.
bool readFully (int descriptor, char* destination, size_t bytes, size_t& got)
{
    got = 0;
    while (got < bytes)
    {
        const auto n = ::read (descriptor, destination + got, bytes - got);
        // A read cut short by a signal is retried rather than treated as an error. n == 0 means
        // the input ended, and got then holds a short count.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        got += static_cast<size_t> (n);
    }
    return true;
}

// Writes all of the bytes, however the descriptor splits them.
bool writeAll (int descriptor, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto written = ::write (descriptor, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        // A write that accepts no bytes is treated as failure, so the loop cannot spin forever.
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<size_t> (written);
    }
    return true;
}

// EPIPE means the reader of standard output went away, which gets its own message.
juce::String outputError() { return errno == EPIPE ? closedPipeMessage() : "cannot write to standard output: " + systemError(); }

class Descriptor
{
public:
    explicit Descriptor (int d) : descriptor (d) {}
    // A negative descriptor stands for a failed open, and there is nothing to close.
    ~Descriptor()
    {
        if (descriptor >= 0)
            ::close (descriptor);
    }
    Descriptor (const Descriptor&) = delete;
    Descriptor& operator= (const Descriptor&) = delete;

    int get() const { return descriptor; }

private:
    int descriptor;
};

[[noreturn]] void notAWavStream()
{
    throw gatefile::Failure { "cannot read standard input: its WAV header is damaged or ends early", gatefile::runError };
}
} // namespace

juce::String closedPipeMessage()
{
    return "standard output was closed before the whole result was written (the program reading it ended early)";
}

juce::MemoryBlock peekInput (size_t bytes)
{
    widenPipe (systemcalls::standardInput);
    juce::MemoryBlock start (bytes);
    size_t got = 0;
    if (! readFully (systemcalls::standardInput, static_cast<char*> (start.getData()), bytes, got))
        throw gatefile::Failure { "cannot read standard input: " + systemError(), gatefile::runError };
    // Standard input may end before bytes arrive, so the block is cut to what came.
    start.setSize (got);
    return start;
}

bool isLiveWav (const juce::MemoryBlock& start)
{
    const auto* b = static_cast<const char*> (start.getData());
    return start.getSize() >= 12 && std::memcmp (b, "RIFF", 4) == 0 && std::memcmp (b + 8, "WAVE", 4) == 0;
}

void readInputInto (const juce::File& file, const juce::MemoryBlock& alreadyRead, const std::atomic<bool>& interrupted)
{
    const Descriptor out (systemcalls::openForWriting (file));
    const auto cannotHold = [&file]
    {
        return gatefile::Failure { "cannot hold standard input in " + file.getFullPathName() + ": " + systemError() +
                                       " (set TMPDIR to a folder with more room)",
                                   gatefile::runError };
    };
    // The peeked bytes are written first, so the file holds standard input from its very first
    // byte.
    if (out.get() < 0 || ! writeAll (out.get(), static_cast<const char*> (alreadyRead.getData()), alreadyRead.getSize()))
        throw cannotHold();

    std::vector<char> chunk (chunkBytes);
    for (;;)
    {
        // Interruption is checked once per chunk, so a stop can wait for up to 1 MiB to be read.
        if (interrupted)
            throw gatefile::Failure { "interrupted while reading standard input", gatefile::interruptedExit };
        size_t got = 0;
        if (! readFully (systemcalls::standardInput, chunk.data(), chunk.size(), got))
            throw gatefile::Failure { "cannot read standard input: " + systemError(), gatefile::runError };
        if (got == 0)
            return;
        if (! writeAll (out.get(), chunk.data(), got))
            throw cannotHold();
    }
}

//==============================================================================
LiveInput::LiveInput (juce::MemoryBlock alreadyRead) : header (std::move (alreadyRead))
{
    // Chunk by chunk up to the samples: "RIFF" size "WAVE", then id and size each.
    auto take = [this] (size_t bytes)
    {
        // take grows the header by exactly bytes, and any short read means the stream cannot be a
        // whole WAV header.
        const auto before = header.getSize();
        header.setSize (before + bytes);
        size_t got = 0;
        if (! readFully (systemcalls::standardInput, static_cast<char*> (header.getData()) + before, bytes, got) || got < bytes)
            notAWavStream();
    };
    if (header.getSize() < 12)
        take (12 - header.getSize());
    size_t at = 12;
    for (;;)
    {
        if (header.getSize() < at + 8)
            take (at + 8 - header.getSize());
        const auto* b = static_cast<const juce::uint8*> (header.getData()) + at;
        const auto size = static_cast<juce::int64> (juce::ByteOrder::littleEndianInt (b + 4));
        if (std::memcmp (b, "data", 4) == 0)
            break;
        // Each chunk is an 8-byte id and size plus its body, padded to an even length: a 25-byte
        // chunk at 36 makes next 36 + 8 + 25 + 1 = 70. Headers that would run past largestHeader
        // are refused.
        const auto next = static_cast<juce::int64> (at) + 8 + size + (size & 1);
        if (next > largestHeader)
            notAWavStream();
        if (static_cast<juce::int64> (header.getSize()) < next)
            take (static_cast<size_t> (next) - header.getSize());
        const auto* chunk = static_cast<const juce::uint8*> (header.getData()) + at;
        // Offset 12 into the fmt body is the block align, the bytes per frame across all channels.
        // size >= 14 makes sure it is present, and the max with 1 keeps the frame divisions from
        // dividing by zero.
        if (std::memcmp (chunk, "fmt ", 4) == 0 && size >= 14)
            frameBytes = std::max<juce::int64> (1, juce::ByteOrder::littleEndianShort (chunk + 8 + 12));
        at = static_cast<size_t> (next);
    }
    // The header keeps the data chunk's id and size, so its bytes up to dataStart can be served by
    // read.
    header.setSize (at + 8); // the samples start here; any bytes past it were not read

    // The data chunk's size, and RIFF's, as JUCE's reader needs them: the header's own,
    // or (where the encoder could not know) as large as a WAV's can be.
    const auto dataSize = juce::ByteOrder::littleEndianInt (static_cast<const char*> (header.getData()) + at + 4);
    // A size of 0 or all ones marks an encoder that did not know the length. No frame count is
    // promised then, and the total is set as large as can be instead.
    const auto isPlaceholder = dataSize == 0 || dataSize == 0xffffffff;
    if (! isPlaceholder)
        promised = static_cast<juce::int64> (dataSize);
    const auto total = dataStart() + (isPlaceholder ? (juce::int64 { 0xfffffff0 } - dataStart()) : *promised);
    if (! audiofilecheck::setLengths (header, total, audiofilecheck::Fields::all))
        notAWavStream();
    // consumed counts stream positions taken from the pipe, so the pipe's next byte is the first
    // sample.
    consumed = dataStart();

    ahead = std::make_shared<ChunkQueue> (4);
    // The thread holds its own shared_ptr to the queue, so the queue outlives this object after
    // the thread is detached.
    std::thread (
        [queue = ahead]
        {
            for (;;)
            {
                auto chunk = queue->spare (chunkBytes);
                chunk.resize (chunkBytes);
                size_t got = 0;
                const auto ok = readFully (systemcalls::standardInput, chunk.data(), chunk.size(), got);
                chunk.resize (got);
                // A push that fails means the queue was closed by the destructor, and the thread
                // returns without reading on.
                if (got > 0 && ! queue->push (std::move (chunk)))
                    return;
                // A short chunk means the input ended or failed, so the queue is closed to tell
                // the reader.
                if (! ok || got < chunkBytes)
                    break;
            }
            queue->close();
        })
        .detach();
}

std::optional<juce::int64> LiveInput::promisedFrames() const
{
    if (! promised)
        return std::nullopt;
    // Whole frames only: 1,764,000 promised bytes with 4-byte frames give 441,000.
    return *promised / frameBytes;
}

std::optional<juce::int64> LiveInput::framesHeld() const
{
    // Known only once the pipe has ended. ended is a stream position, so the header bytes are
    // taken off before dividing.
    if (! ended)
        return std::nullopt;
    return (*ended - dataStart()) / frameBytes;
}

bool LiveInput::isExhausted() { return ended && position >= *ended; }

bool LiveInput::setPosition (juce::int64 newPosition)
{
    // Forward moves are made when reading; the header can be read again.
    if (newPosition < consumed && newPosition >= dataStart())
        return false;
    position = newPosition;
    return true;
}

int LiveInput::read (void* destination, int bytes)
{
    auto* out = static_cast<char*> (destination);
    int done = 0;
    if (position < dataStart())
    {
        const auto fromHeader = static_cast<int> (std::min<juce::int64> (bytes, dataStart() - position));
        std::memcpy (out, static_cast<const char*> (header.getData()) + position, static_cast<size_t> (fromHeader));
        position += fromHeader;
        done = fromHeader;
    }

    std::vector<char> skipped;
    // A forward seek throws away pipe bytes up to position. If the pipe ends first, only header
    // bytes are returned, possibly none.
    while (consumed < position && ! ended) // a forward seek, made good now
    {
        skipped.resize (static_cast<size_t> (std::min<juce::int64> (position - consumed, chunkBytes)));
        takeFromPipe (skipped.data(), skipped.size());
    }
    if (consumed == position && done < bytes)
    {
        const auto got = takeFromPipe (out + done, static_cast<size_t> (bytes - done));
        position += static_cast<juce::int64> (got);
        done += static_cast<int> (got);
    }
    return done;
}

size_t LiveInput::takeFromPipe (char* destination, size_t bytes)
{
    size_t copied = 0;
    while (copied < bytes && ! ended)
    {
        // When the current buffer is used up, the next chunk replaces it and the old one goes back
        // to the queue for reuse. An empty pop records the end at the bytes consumed so far.
        if (used == buffer.size())
        {
            auto next = ahead->pop();
            if (! next)
            {
                ended = consumed;
                break;
            }
            ahead->giveBack (std::exchange (buffer, std::move (*next)));
            used = 0;
        }
        const auto n = std::min (bytes - copied, buffer.size() - used);
        std::memcpy (destination + copied, buffer.data() + used, n);
        used += n;
        copied += n;
        consumed += static_cast<juce::int64> (n);
    }
    return copied;
}

LiveInput::~LiveInput()
{
    // The reader ahead may wait on a pipe that never ends; it stops at its next chunk.
    ahead->close();
}

//==============================================================================
LiveOutput::LiveOutput() :
    sender (
        [this]
        {
            // pop gives nothing once the queue is closed, which ends the thread. done is called
            // after each chunk so that drain can tell when every pushed chunk was written. The
            // thread uses behind from the start, so behind must be a member declared before
            // sender.
            while (auto chunk = behind.pop())
            {
                send (*chunk);
                chunk->clear();
                behind.giveBack (std::move (*chunk));
                behind.done();
            }
        })
{
    widenPipe (systemcalls::standardOutput);
}

LiveOutput::~LiveOutput()
{
    // Order matters: flush pushes and waits for what is left, close lets pop end, and join waits
    // for the thread.
    flush();
    behind.close();
    sender.join();
}

juce::String LiveOutput::failure() const
{
    // problem is set on the sender thread, so reading it needs the same lock.
    const std::lock_guard<std::mutex> lock (problemLock);
    return problem;
}

void LiveOutput::release (const std::function<void (juce::MemoryBlock&)>& edit)
{
    // The held bytes can be edited before they go out. They are queued before any bytes written
    // later, which go to pending once holding is off.
    edit (held);
    holding = false;
    const auto* bytes = static_cast<const char*> (held.getData());
    behind.push (std::vector<char> (bytes, bytes + held.getSize()));
    held.reset();
}

void LiveOutput::flush()
{
    // While holding, pending is not sent, so nothing written later can overtake the held bytes.
    if (! holding && ! pending.empty())
        sendPending();
    behind.drain();
}

// pending is queued whole and replaced with a spare buffer from the queue, so buffers are reused.
void LiveOutput::sendPending() { behind.push (std::exchange (pending, behind.spare (chunkBytes))); }

bool LiveOutput::write (const void* data, size_t bytes)
{
    // position counts every byte written, held or not.
    position += static_cast<juce::int64> (bytes);
    if (holding)
    {
        held.append (data, bytes);
        return true;
    }
    const auto* from = static_cast<const char*> (data);
    pending.insert (pending.end(), from, from + bytes);
    if (pending.size() >= chunkBytes)
        sendPending();
    // Sending happens on another thread, so a failed write shows up on a later call rather than on
    // the one that caused it.
    return ! failed;
}

void LiveOutput::send (const std::vector<char>& chunk)
{
    const std::lock_guard<std::mutex> lock (problemLock);
    // After the first failure, later chunks are dropped silently and problem keeps the first
    // message.
    if (problem.isEmpty() && ! writeAll (systemcalls::standardOutput, chunk.data(), chunk.size()))
    {
        problem = outputError();
        failed = true;
    }
}

//==============================================================================
void writeOutputFrom (const juce::File& file)
{
    const Descriptor in (systemcalls::openForReading (file));
    if (in.get() < 0)
        throw gatefile::Failure { "cannot read back the result: " + systemError(), gatefile::runError };

    widenPipe (systemcalls::standardOutput);
    std::vector<char> chunk (chunkBytes);
    for (;;)
    {
        size_t got = 0;
        if (! readFully (in.get(), chunk.data(), chunk.size(), got))
            throw gatefile::Failure { "cannot read back the result: " + systemError(), gatefile::runError };
        if (got == 0)
            return;
        // A failed write uses outputError at once, while errno still describes that write.
        if (! writeAll (systemcalls::standardOutput, chunk.data(), got))
            throw gatefile::Failure { outputError(), gatefile::runError };
    }
}
} // namespace standardstreams

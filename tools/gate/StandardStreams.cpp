#include "StandardStreams.h"

#include "GateFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace standardstreams
{
namespace
{
constexpr size_t chunkBytes = 1 << 20;

juce::String systemError() { return juce::String (std::strerror (errno)); }

// Writes all of the bytes, however the descriptor splits them.
bool writeAll (int descriptor, const char* data, size_t size)
{
    while (size > 0)
    {
        const auto written = ::write (descriptor, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<size_t> (written);
    }
    return true;
}

class Descriptor
{
public:
    explicit Descriptor (int d) : descriptor (d) {}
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
} // namespace

void readInputInto (const juce::File& file, const std::atomic<bool>& interrupted)
{
    const Descriptor out (::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (out.get() < 0)
        throw gatefile::Failure { "cannot hold standard input in " + file.getFullPathName() + ": " + systemError(),
                                  gatefile::runError };

    std::vector<char> chunk (chunkBytes);
    for (;;)
    {
        if (interrupted)
            throw gatefile::Failure { "interrupted while reading standard input", gatefile::interruptedExit };
        const auto got = ::read (STDIN_FILENO, chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw gatefile::Failure { "cannot read standard input: " + systemError(), gatefile::runError };
        if (got == 0)
            return;
        if (! writeAll (out.get(), chunk.data(), static_cast<size_t> (got)))
            throw gatefile::Failure { "cannot hold standard input in " + file.getFullPathName() + ": " + systemError() +
                                          " (set TMPDIR to a folder with more room)",
                                      gatefile::runError };
    }
}

void writeOutputFrom (const juce::File& file)
{
    const Descriptor in (::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0)
        throw gatefile::Failure { "cannot read back the result: " + systemError(), gatefile::runError };

    std::vector<char> chunk (chunkBytes);
    for (;;)
    {
        const auto got = ::read (in.get(), chunk.data(), chunk.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw gatefile::Failure { "cannot read back the result: " + systemError(), gatefile::runError };
        if (got == 0)
            return;
        if (! writeAll (STDOUT_FILENO, chunk.data(), static_cast<size_t> (got)))
            throw gatefile::Failure { errno == EPIPE ? juce::String ("standard output was closed before the whole result was "
                                                                     "written (the program reading it ended early)")
                                                     : "cannot write to standard output: " + systemError(),
                                      gatefile::runError };
    }
}
} // namespace standardstreams

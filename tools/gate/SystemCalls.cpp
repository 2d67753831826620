#include "SystemCalls.h"

#include <csignal>
#include <fcntl.h>

#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <shellapi.h> // after windows.h, which it needs
#else
#include <unistd.h>
#endif

namespace systemcalls
{
#ifdef _WIN32
// Windows' C runtime takes a path as UTF-16, and reads and writes files as text (turning
// "\n" into "\r\n") unless told they hold bytes.
int openForReading (const juce::File& file)
{
    return ::_wopen (file.getFullPathName().toWideCharPointer(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}

int openForWriting (const juce::File& file)
{
    return ::_wopen (file.getFullPathName().toWideCharPointer(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                     _S_IREAD | _S_IWRITE);
}

bool isTerminal (int descriptor) { return ::_isatty (descriptor) != 0; }

// The C runtime's argv is in the system's code page, which cannot hold every name.
juce::StringArray arguments (int, char**)
{
    juce::StringArray result;
    int count = 0;
    if (auto** wide = ::CommandLineToArgvW (::GetCommandLineW(), &count))
    {
        for (int i = 1; i < count; ++i)
            result.add (juce::String (wide[i]));
        ::LocalFree (wide);
    }
    return result;
}

// Windows has no SIGPIPE: a write to a closed pipe fails with EPIPE or EINVAL.
void prepareStandardStreams()
{
    ::_setmode (standardInput, _O_BINARY);
    ::_setmode (standardOutput, _O_BINARY);
}
#else
int openForReading (const juce::File& file) { return ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC); }

int openForWriting (const juce::File& file)
{
    return ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

bool isTerminal (int descriptor) { return ::isatty (descriptor) != 0; }

juce::StringArray arguments (int argc, char** argv)
{
    juce::StringArray result;
    for (int i = 1; i < argc; ++i)
        result.add (juce::String::fromUTF8 (argv[i]));
    return result;
}

void prepareStandardStreams() { std::signal (SIGPIPE, SIG_IGN); }
#endif
} // namespace systemcalls

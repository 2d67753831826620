// velmarind-gate: runs audio files through the Velmarind Noisegate (its VST3 or its
// LV2 edition), loaded exactly as a host loads it, and writes the gated results: one
// file, or a whole batch with several plug-in instances working in parallel.

#include "AudioFileCheck.h"
#include "GateFile.h"
#include "StandardStreams.h"
#include "SystemCalls.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <condition_variable>
#include <csignal>
#include <deque>
#include <filesystem>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>

namespace
{
using gatefile::Failure;
using gatefile::runError;
using gatefile::usageError;

// Prefixes every error and warning line, and is printed with the version.
constexpr const char* toolName = "velmarind-gate";
// Printed whenever -h or --help appears anywhere among the arguments, because main checks for it
// before any other argument is parsed or rejected.
constexpr const char* usageText = "usage: velmarind-gate INPUT OUTPUT [options]\n"
                                  "       velmarind-gate [options] --out-dir DIR INPUT...\n"
                                  "       velmarind-gate --make-demo OUTPUT.wav\n"
                                  "\n"
                                  "Gates recordings (WAV, AIFF, FLAC, Ogg Vorbis or MP3; mono or stereo) through the\n"
                                  "Velmarind Noisegate plug-in (VST3, LV2 or CLAP) and writes each result at its input's\n"
                                  "sample rate, in the format its OUTPUT's extension names (.wav, .aif/.aiff, .flac or\n"
                                  ".ogg; MP3 is read, not written) and at its input's bit depth (decoded Ogg Vorbis and\n"
                                  "MP3: 32-bit float WAV, 24-bit AIFF and FLAC).\n"
                                  "\n"
                                  "An INPUT of - reads standard input, an OUTPUT of - writes standard output; progress,\n"
                                  "warnings and the summary then go to standard error. A WAV stream is gated as it\n"
                                  "arrives; other streams, and any with --threshold auto, are first held whole in a\n"
                                  "temporary file in $TMPDIR (disk space of their own size, no memory).\n"
                                  "\n"
                                  "options:\n"
                                  "  --threshold DB   gate threshold in dB, -100 to 0 (default: the plug-in's -42.05)\n"
                                  "  --threshold auto set each recording's threshold from its noise floor (the RMS level\n"
                                  "                   the quietest 10 % of its 50 ms windows stay under): 3 dB above\n"
                                  "                   what the gate's detector reads there. A recording whose quietest\n"
                                  "                   windows are less than 20 dB below its loudest 5 % has no quiet\n"
                                  "                   passage: a warning, and -42.05 dB\n"
                                  "  --format F       with OUTPUT -: wav (the default), aiff, flac or ogg\n"
                                  "  --off            turn the gate off (audio passes through untouched)\n"
                                  "  --bypass         switch on the host's Bypass parameter\n"
                                  "  --block N        samples per processing block, 1 to 65536 (default 512)\n"
                                  "  --plugin PATH    the .vst3 or .lv2 bundle or the .clap file to load (default: the\n"
                                  "                   installed VST3: on Windows in %CommonProgramFiles%\\VST3, then\n"
                                  "                   %LOCALAPPDATA%\\Programs\\Common\\VST3; elsewhere in ~/.vst3,\n"
                                  "                   then PREFIX/lib/vst3 beside this program)\n"
                                  "  --plot FILE.png  draw the run: input and output levels, the threshold (and the noise\n"
                                  "                   floor it was set from), and where the gate turned the sound down\n"
                                  "                   by more than 6 dB\n"
                                  "  --out-dir DIR    gate every INPUT into DIR/<its file name>; an MP3's result is\n"
                                  "                   written as FLAC, DIR/<its name>.flac\n"
                                  "  --jobs N         with --out-dir: files gated at once, 1 to 64 (default: the cores)\n"
                                  "  --plots          with --out-dir: also draw DIR/<file name>.png for each\n"
                                  "  --quiet          no progress and no summary\n"
                                  "  --make-demo      write an 8-second demo recording (notes with hiss between them)\n"
                                  "  -h, --help       show this help\n"
                                  "  --version        show the version\n"
                                  "\n"
                                  "exit status: 0 done; 1 a file could not be gated (in a batch: any file), or standard\n"
                                  "output closed early; 2 the command line is wrong; 130 interrupted.\n";

// Set only by the SIGINT and SIGTERM handlers in main. The gating and the reading of standard
// input see it through Context::interrupted and through readInputInto. A set flag makes a batch
// end with interruptedExit even when every finished file succeeded.
std::atomic<bool> interrupted { false };

// Special only as a whole positional argument. parseOptions lets a lone "-" through as positional
// because every option it knows is longer than one character.
constexpr const char* standardStream = "-";

// Filled by parseOptions and completed by checkStreams (the default stream format). After that it
// is only read: by gateOne, checkBatch and Batch.
struct Options
{
    gatefile::Settings settings;
    // In single-file mode this holds exactly one entry, a default File when the input is standard
    // input. In batch mode it holds every positional argument in order, repeats included. Batch
    // gates a repeated file only once.
    juce::Array<juce::File> inputs;
    // output is a default File when the audio goes to standard output. plot is non-empty only with
    // --plot. A non-empty outDir is what makes the run a batch.
    juce::File output, plot, outDir;
    bool readsStandardInput = false, writesStandardOutput = false;
    juce::String standardOutputFormat; // with --format
    bool plots = false, quiet = false;
    // Defaults to the core count, clamped to the same 1 to 64 range that --jobs accepts; for
    // example, 128 cores give 64 jobs.
    int jobs = juce::jlimit (1, 64, juce::SystemStats::getNumCpus());

    bool isBatch() const { return outDir != juce::File(); }
};

// Accepts the trimmed text only if strtod consumes all of it and the result is finite. "-30" gives
// -30, "-30dB" stops at 'd' and is refused, and "inf" or "nan" are refused.
std::optional<float> parseNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return std::nullopt;
    char* end = nullptr;
    const auto value = std::strtod (trimmed.toRawUTF8(), &end);
    if (end == nullptr || *end != '\0' || ! std::isfinite (value))
        return std::nullopt;
    return static_cast<float> (value);
}

// The range check is done on the float, and then any fractional part is refused. "512" and "512.0"
// give 512, "2.5" is refused, and "1e3" gives 1000 because strtod reads exponents.
std::optional<int> parseWholeNumber (const juce::String& text, int lowest, int highest)
{
    const auto value = parseNumber (text);
    if (! value || *value < static_cast<float> (lowest) || *value > static_cast<float> (highest) || *value != std::floor (*value))
        return std::nullopt;
    return static_cast<int> (*value);
}

// A relative path is taken from the current directory; an absolute path stays as it is.
juce::File resolve (const juce::String& path) { return juce::File::getCurrentWorkingDirectory().getChildFile (path); }

#ifndef _WIN32
// The program's own file. JUCE takes it from the name the program was started by, which
// is no path when a shell found it through PATH; Linux knows it for certain.
juce::File thisProgram()
{
    std::error_code error;
    const auto path = std::filesystem::read_symlink ("/proc/self/exe", error);
    // When /proc/self/exe cannot be read (no /proc), it falls back to JUCE's guess.
    return error ? juce::File::getSpecialLocation (juce::File::currentExecutableFile) : juce::File (path.string());
}
#endif

// Where the VST3 is installed, in the order looked at: on Windows the folder every host
// searches, where the installer puts it, then the user's own; elsewhere the user's own,
// then the one installed with this program (PREFIX/bin next to PREFIX/lib/vst3). Then
// the build's.
juce::Array<juce::File> installedPlugins()
{
    const auto bundleName = "Velmarind Noisegate.vst3";
#ifdef _WIN32
    const auto commonFiles = juce::SystemStats::getEnvironmentVariable ("CommonProgramFiles", {});
    const auto localAppData = juce::SystemStats::getEnvironmentVariable ("LOCALAPPDATA", {});
    juce::Array<juce::File> places;
    // An unset variable yields the empty default, which is not absolute, so that place is left out
    // rather than looked for relative to the current directory.
    if (juce::File::isAbsolutePath (commonFiles))
        places.add (juce::File (commonFiles).getChildFile ("VST3").getChildFile (bundleName));
    if (juce::File::isAbsolutePath (localAppData))
        places.add (juce::File (localAppData).getChildFile ("Programs/Common/VST3").getChildFile (bundleName));
    return places;
#else
    // The parent of thisProgram() is PREFIX/bin, and its sibling "lib/vst3" is PREFIX/lib/vst3.
    // The home folder's copy comes first, so a user's own install wins.
    return { juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3").getChildFile (bundleName),
             thisProgram().getParentDirectory().getSiblingFile ("lib/vst3").getChildFile (bundleName) };
#endif
}

juce::File defaultPlugin()
{
    // A VST3 bundle is a folder, so only a candidate that exists as a directory counts. A plain
    // file of that name is passed over.
    for (const auto& candidate : installedPlugins())
        if (candidate.isDirectory())
            return candidate;
    // The build's bundle path is returned without checking that it exists.
    return juce::File (VELMARIND_VST3_BUNDLE);
}

// What "-" and --format need, checked before any work.
void checkStreams (Options& options)
{
    // In a batch writesStandardOutput is false, so --format is refused there too.
    if (options.standardOutputFormat.isNotEmpty() && ! options.writesStandardOutput)
        throw Failure { "--format is for an OUTPUT of -; a file is written in the format its extension names", usageError };
    // These checks refuse an interactive terminal at either end before any plug-in is loaded.
    if (options.readsStandardInput && systemcalls::isTerminal (systemcalls::standardInput))
        throw Failure { "standard input is a terminal; pipe a recording in (... | velmarind-gate - OUTPUT)", usageError };
    if (options.writesStandardOutput && systemcalls::isTerminal (systemcalls::standardOutput))
        throw Failure { "standard output is a terminal; send the audio into a pipe or a file (... - | ..., or - > FILE)",
                        usageError };
    // The default is filled in only after the first check, so that check still sees whether
    // --format was given at all.
    if (options.writesStandardOutput && options.standardOutputFormat.isEmpty())
        options.standardOutputFormat = "wav";
    // A file OUTPUT's extension is checked here, before any audio is read. Batch outputs take
    // their inputs' names and are not checked here.
    if (! options.isBatch() && ! options.writesStandardOutput)
        gatefile::checkOutputFormat (options.output.getFileExtension());
}

// Options and positional arguments may come in any order. The mode is decided only after the whole
// list is read, and then the checks for that mode run.
Options parseOptions (const juce::StringArray& args)
{
    Options options;
    juce::StringArray positional;
    auto& settings = options.settings;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // Advancing i consumes the value, so the value is never seen as an option or a positional.
        // A value that starts with a dash is still taken, as in "--threshold -30". An option given
        // last, with nothing after it, is a usage error.
        auto valueOf = [&]() -> juce::String
        {
            if (i + 1 >= args.size())
                throw Failure { arg + " needs a value", usageError };
            return args[++i];
        };

        if (arg == "--threshold")
        {
            const auto text = valueOf();
            // Only the exact lowercase "auto" selects the automatic threshold. A later --threshold
            // resets both fields, so the last one given wins.
            settings.autoThreshold = text == "auto";
            // With auto, thresholdDb is left empty; plotLabels then takes the threshold from the
            // result's automatic choice instead.
            settings.thresholdDb = settings.autoThreshold ? std::nullopt : parseNumber (text);
            if (! settings.autoThreshold &&
                (! settings.thresholdDb || *settings.thresholdDb < -100.0f || *settings.thresholdDb > 0.0f))
                throw Failure { "threshold '" + text + "' is neither auto nor a number of dB from -100 to 0", usageError };
        }
        else if (arg == "--format")
        {
            options.standardOutputFormat = valueOf().toLowerCase();
            // The value is lowercased first, so "FLAC" is accepted and stored as "flac", which is
            // also the temporary file's extension in gateOne.
            if (! juce::StringArray { "wav", "aiff", "flac", "ogg" }.contains (options.standardOutputFormat))
                throw Failure { "format '" + options.standardOutputFormat + "' is not wav, aiff, flac or ogg", usageError };
        }
        else if (arg == "--block")
        {
            const auto text = valueOf();
            const auto value = parseWholeNumber (text, 1, 65536);
            if (! value)
                throw Failure { "block size '" + text + "' is not a whole number from 1 to 65536", usageError };
            settings.blockSize = *value;
        }
        else if (arg == "--jobs")
        {
            const auto text = valueOf();
            const auto value = parseWholeNumber (text, 1, 64);
            if (! value)
                throw Failure { "jobs '" + text + "' is not a whole number from 1 to 64", usageError };
            options.jobs = *value;
        }
        else if (arg == "--plugin")
            settings.plugin = resolve (valueOf());
        else if (arg == "--plot")
            options.plot = resolve (valueOf());
        else if (arg == "--out-dir")
            options.outDir = resolve (valueOf());
        else if (arg == "--plots")
            options.plots = true;
        else if (arg == "--off")
            settings.gateOff = true;
        else if (arg == "--bypass")
            settings.bypass = true;
        else if (arg == "--quiet")
            options.quiet = true;
        else if (arg.startsWith ("-") && arg.length() > 1)
            throw Failure { "unknown option " + arg + " (see --help)", usageError };
        else
            positional.add (arg);
    }

    if (options.isBatch())
    {
        if (positional.isEmpty())
            throw Failure { "expected the INPUT files to gate into " + options.outDir.getFullPathName() + " (see --help)",
                            usageError };
        if (options.plot != juce::File())
            throw Failure { "--plot names one picture; with --out-dir use --plots", usageError };
        // The result of a batch is named after its input file, which standard input does not have.
        if (positional.contains (standardStream))
            throw Failure { "a batch gates files; standard input (-) can be gated on its own: velmarind-gate - OUTPUT",
                            usageError };
        for (const auto& path : positional)
            options.inputs.add (resolve (path));
    }
    else
    {
        // Exactly two positionals are needed. A third, for example a mistyped option value, is
        // refused rather than ignored.
        if (positional.size() != 2)
            throw Failure { "expected an INPUT and an OUTPUT file (see --help)", usageError };
        if (options.plots)
            throw Failure { "--plots goes with --out-dir; for one file use --plot FILE.png", usageError };
        options.readsStandardInput = positional[0] == standardStream;
        options.writesStandardOutput = positional[1] == standardStream;
        options.inputs.add (options.readsStandardInput ? juce::File() : resolve (positional[0]));
        options.output = options.writesStandardOutput ? juce::File() : resolve (positional[1]);
    }
    // This has to come after the mode is decided, since checkStreams reads isBatch and the
    // standard-stream flags.
    checkStreams (options);

    // The installed plug-in is looked up on disk only when --plugin was not given.
    if (settings.plugin == juce::File())
        settings.plugin = defaultPlugin();
    return options;
}

// Goes to standard error even with --quiet, so warnings are never hidden.
void warn (const juce::String& message) { std::cerr << toolName << ": warning: " << message << "\n"; }

// With the gate off or bypassed, no threshold or noise floor is drawn. Otherwise the threshold is
// the automatic choice, the given value, or the default -42.05 dB, in that order. A floor appears
// only when the automatic choice found one.
gateplot::Labels plotLabels (const gatefile::Result& result, const gatefile::Settings& settings, const juce::String& title)
{
    gateplot::Labels labels { title, {}, {} };
    if (settings.gateOff || settings.bypass)
        return labels;
    labels.thresholdDb =
        result.automatic ? result.automatic->thresholdDb : settings.thresholdDb.value_or (autothreshold::defaultThresholdDb);
    labels.noiseFloorDb = result.automatic ? result.automatic->floorDb : std::nullopt;
    return labels;
}

void writePlot (const gatefile::Result& result, const gatefile::Settings& settings, const juce::String& title,
                const juce::File& plot)
{
    const auto picture = gateplot::draw (*result.timeline, plotLabels (result, settings, title));
    if (! gateplot::writePng (picture, plot))
        throw Failure { "cannot write the plot " + plot.getFullPathName(), runError };
}

//==============================================================================
class ProgressBar
{
public:
    explicit ProgressBar (bool show) : visible (show) {}

    // The percentage is integer division, and the bar is redrawn only when it changes, so at most
    // 101 times. Each '#' stands for 4 %: at 37 % the bar is 9 '#' and 16 spaces.
    void update (juce::int64 done, juce::int64 total)
    {
        if (! visible || total <= 0)
            return;
        const auto percent = static_cast<int> (100 * done / total);
        if (percent == lastPercent)
            return;
        lastPercent = percent;
        const auto filled = percent / 4;
        std::cerr << "\r[" << std::string (static_cast<size_t> (filled), '#')
                  << std::string (static_cast<size_t> (25 - filled), ' ') << "] " << percent << "%" << std::flush;
    }

    // The line is cleared only if something was drawn. Forty spaces cover the widest bar line, "["
    // plus 25 cells plus "] 100%".
    void finish()
    {
        if (visible && lastPercent >= 0)
            std::cerr << "\r" << std::string (40, ' ') << "\r" << std::flush;
    }

private:
    bool visible;
    int lastPercent = -1;
};

// How an automatic threshold came out, for the summary.
juce::String describeAutomatic (const autothreshold::Choice& choice)
{
    // Two decimals show the default as -42.05 in full.
    if (! choice.floorDb)
        return juce::String (choice.thresholdDb, 2) + " dB (the default: no noise floor found)";
    // For example, threshold -57.3 and floor -70.8 give "-57.3 dB, 13.5 dB above the noise floor
    // of -70.8 dBFS RMS".
    return juce::String (choice.thresholdDb, 1) + " dB, " + juce::String (choice.thresholdDb - *choice.floorDb, 1) +
           " dB above the noise floor of " + juce::String (*choice.floorDb, 1) + " dBFS RMS";
}

// Standard input: a WAV stream is read as it arrives, anything else (or what an
// automatic threshold must read twice) held in a temporary file first.
gatefile::Input standardInput (const Options& options, const juce::File& holder)
{
    // These 12 bytes are already taken from the stream, so every path below hands them on. On the
    // live path they go as alreadyRead; otherwise readInputInto writes them ahead of the rest of
    // the stream.
    auto start = standardstreams::peekInput (12);
    gatefile::Input input { holder, "standard input", true, false, {} };
    // An automatic threshold forces the held path even for WAV, because the recording is measured
    // once and then gated.
    if (standardstreams::isLiveWav (start) && ! options.settings.autoThreshold)
    {
        input.isLive = true;
        input.alreadyRead = std::move (start);
        return input;
    }
    standardstreams::readInputInto (holder, start, interrupted);
    // sealStreamedSizes is applied to the held file once the whole stream is in it.
    audiofilecheck::sealStreamedSizes (holder);
    return input;
}

// Standard output: AIFF cannot state its length before it is known, so it is made in a
// temporary file and sent once complete; the other formats go out as they are made.
gatefile::Output standardOutput (const Options& options, const juce::File& holder)
{
    const auto extension = "." + options.standardOutputFormat;
    // Only AIFF goes through the holder file; every other format is written straight to standard
    // output.
    if (options.standardOutputFormat == "aiff")
        return { holder, false, extension };
    return { {}, true, extension };
}

void printSummary (const gatefile::Result& result, const juce::String& outputName, std::ostream& summary)
{
    // The caller picks the stream: standard error when the audio itself goes to standard output,
    // so the summary cannot mix into it.
    summary << outputName << ": " << juce::String (result.seconds, 2) << " s\n";
    if (result.automatic)
        summary << "  threshold: " << describeAutomatic (*result.automatic) << "\n";
    summary << "  in:  " << result.in.describe (result.values) << "\n"
            << "  out: " << result.out.describe (result.values) << "\n"
            << "  gate attenuating by more than 6 dB: " << juce::String (100.0 * result.timeline->attenuatedShare(), 1)
            << " % of the time\n";
}

int gateOne (const Options& options)
{
    // Both temporary files are declared whether they are needed or not. Each lives until gateOne
    // returns, and is deleted when its TemporaryFile is destroyed.
    const juce::TemporaryFile heldInput (".input"), heldOutput ("." + options.standardOutputFormat);
    const auto input = options.readsStandardInput ? standardInput (options, heldInput.getFile())
                                                  : gatefile::Input::fromFile (options.inputs.getReference (0));
    const auto output =
        options.writesStandardOutput ? standardOutput (options, heldOutput.getFile()) : gatefile::Output::toFile (options.output);

    // The bar is shown only on a terminal, and only for files of more than 20 s by their header. A
    // live stream gets no bar, since its length is not known ahead.
    ProgressBar progress (! options.quiet && systemcalls::isTerminal (systemcalls::standardError) && ! input.isLive &&
                          gatefile::secondsIn (input.file) > 20.0);
    gatefile::Context context;
    context.interrupted = &interrupted;
    context.progress = [&progress] (juce::int64 done, juce::int64 total) { progress.update (done, total); };

    const auto result = gatefile::gateFile (options.settings, input, output, context);
    progress.finish();
    if (result.warning.isNotEmpty())
        warn (result.warning);
    // The automatic choice's warning gets the input's name in front; the general warning does not.
    if (result.automatic && result.automatic->warning.isNotEmpty())
        warn (input.name + ": " + result.automatic->warning);
    if (options.plot != juce::File())
        writePlot (result, options.settings, input.name, options.plot);
    // The held AIFF is copied out only after gating has finished, and before heldOutput is
    // destroyed at the end of this function.
    if (options.writesStandardOutput && ! output.toStandardOutput)
        standardstreams::writeOutputFrom (output.file); // then removed with heldOutput

    if (! options.quiet)
        printSummary (result, options.writesStandardOutput ? juce::String ("standard output") : options.output.getFileName(),
                      options.writesStandardOutput ? std::cerr : std::cout);
    return 0;
}

//==============================================================================
// Tasks that must run on the main thread (where JUCE's plug-in hosting creates and
// destroys instances), handed over by the jobs and run by the main thread between its
// progress updates. The caller waits for its task, and gets back what it threw.
class MainThreadTasks
{
public:
    // Must be called from a thread other than the one calling serve, since only serve runs tasks.
    // The packaged_task carries any exception into the future, so done.get() rethrows it in the
    // caller.
    void run (const std::function<void()>& task)
    {
        std::packaged_task<void()> packaged (task);
        auto done = packaged.get_future();
        {
            const std::lock_guard<std::mutex> lock (mutex);
            tasks.push_back (std::move (packaged));
        }
        wake.notify_one();
        done.get();
    }

    // Runs what is waiting, or waits up to the given time for something to run (or
    // for notify).
    void serve (std::chrono::milliseconds wait)
    {
        std::unique_lock<std::mutex> lock (mutex);
        // Wakes for a task, for notify, or when the wait runs out. Clearing notified means one
        // notify wakes the server only once.
        wake.wait_for (lock, wait, [this] { return ! tasks.empty() || notified; });
        notified = false;
        while (! tasks.empty())
        {
            auto task = std::move (tasks.front());
            tasks.pop_front();
            // The lock is released while a task runs, so other jobs can queue tasks meanwhile and
            // the task itself may take time.
            lock.unlock();
            task();
            lock.lock();
        }
    }

    // Lets a finishing worker wake the main loop at once, instead of it waiting out the rest of
    // its 250 ms.
    void notify()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            notified = true;
        }
        wake.notify_one();
    }

private:
    bool notified = false;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::packaged_task<void()>> tasks;
};

struct BatchItem
{
    juce::File input, output, plot;
    // The duration read from the header before gating. It weights this file's share in the batch
    // progress and time estimate.
    double headerSeconds = 0.0;
    // Written by the job's progress callback and read by the main thread's progress line.
    std::atomic<juce::int64> samplesDone { 0 }, samplesTotal { 0 };
    std::atomic<bool> finished { false };
    // Written by the job, read once finished:
    bool ok = false;
    double seconds = 0.0, attenuatedShare = 0.0;
    std::optional<autothreshold::Choice> automatic;
    juce::String status;
};

// A batch result keeps its input's name; MP3 cannot be written, so an MP3's result is
// FLAC under the same name.
juce::File batchOutputFor (const juce::File& outDir, const juce::File& input)
{
    const auto name = input.hasFileExtension ("mp3") ? input.getFileNameWithoutExtension() + ".flac" : input.getFileName();
    return outDir.getChildFile (name);
}

// Refuses a batch that cannot work before any file is gated.
void checkBatch (const Options& options)
{
    // A file and a missing folder are told apart only for the message; both stop the batch before
    // any gating.
    if (options.outDir.existsAsFile())
        throw Failure { "the output folder " + options.outDir.getFullPathName() + " is a file", runError };
    if (! options.outDir.isDirectory())
        throw Failure { "the output folder " + options.outDir.getFullPathName() + " does not exist", runError };
    if (! options.outDir.hasWriteAccess())
        throw Failure { "cannot write in the output folder " + options.outDir.getFullPathName(), runError };

    // Keyed by result path. The same input named twice is allowed (Batch gates it once), but two
    // different inputs with one result path are refused. For example, a/x.wav and b/x.wav both
    // give DIR/x.wav, and so do x.mp3 and x.flac.
    std::map<juce::File, juce::File> byOutput;
    for (const auto& input : options.inputs)
    {
        const auto output = batchOutputFor (options.outDir, input);
        const auto [it, added] = byOutput.emplace (output, input);
        if (! added && it->second != input)
            throw Failure { "two inputs, " + it->second.getFullPathName() + " and " + input.getFullPathName() +
                                ", would both have their result in " + output.getFullPathName(),
                            usageError };
    }
}

// Rounds to whole seconds, clamps negatives to zero, and formats m:ss with minutes that do not
// roll over: 125.4 gives "2:05", and 3725 gives "62:05".
juce::String timeLeft (double seconds)
{
    const auto whole = juce::jmax (0, juce::roundToInt (seconds));
    return juce::String (whole / 60) + ":" + juce::String (whole % 60).paddedLeft ('0', 2);
}

class Batch
{
public:
    explicit Batch (const Options& o) : options (o)
    {
        for (const auto& input : options.inputs)
        {
            // A linear search keeps the first occurrence and its order. This compares files, not
            // result paths, which checkBatch has already checked.
            if (std::any_of (items.begin(), items.end(), [&] (const auto& item) { return item->input == input; }))
                continue; // the same file named twice is gated once
            auto item = std::make_unique<BatchItem>();
            item->input = input;
            item->output = batchOutputFor (options.outDir, input);
            if (options.plots)
                item->plot = options.outDir.getChildFile (input.getFileName() + ".png");
            // Every header is read up front on the main thread, so the progress line knows the
            // batch's total length from the start.
            item->headerSeconds = gatefile::secondsIn (input);
            items.push_back (std::move (item));
        }
    }

    int run()
    {
        const auto showProgress = ! options.quiet && systemcalls::isTerminal (systemcalls::standardError);
        const auto started = juce::Time::getMillisecondCounterHiRes();
        std::vector<std::thread> workers;
        // There is never more than one worker per file.
        for (int j = 0; j < juce::jmin (options.jobs, static_cast<int> (items.size())); ++j)
            workers.emplace_back ([this] { work(); });

        // The main thread runs the jobs' main-thread tasks and redraws progress, at least every
        // 250 ms. It leaves the loop once each worker has counted itself done.
        while (workersDone < workers.size())
        {
            tasks.serve (std::chrono::milliseconds (250));
            if (showProgress)
                printProgress (started);
        }
        for (auto& worker : workers)
            worker.join();
        // After the join, one last pass runs anything still queued, without waiting.
        tasks.serve (std::chrono::milliseconds (0));
        if (showProgress)
            std::cerr << "\r" << std::string (72, ' ') << "\r" << std::flush;

        if (! options.quiet)
            printTable();
        // An interruption decides the exit code even when every file that finished succeeded.
        if (interrupted)
            return gatefile::interruptedExit;
        // Any item that is not ok fails the batch, including one that no worker reached.
        return std::all_of (items.begin(), items.end(), [] (const auto& item) { return item->ok; }) ? 0 : runError;
    }

private:
    void work()
    {
        // The atomic post-increment hands each index to exactly one worker. Workers keep taking
        // files until the index passes the end, so one long file does not hold the others back.
        for (auto index = next++; index < items.size(); index = next++)
            gateItem (*items[index]);
        ++workersDone;
        // The increment comes before notify, so the woken main loop sees the new count.
        tasks.notify();
    }

    void gateItem (BatchItem& item)
    {
        gatefile::Context context;
        context.interrupted = &interrupted;
        // Routes the gating's main-thread work through the queue that run() serves; this worker
        // blocks until its task has run there.
        context.onMainThread = [this] (const std::function<void()>& task) { tasks.run (task); };
        // Only plain atomic stores happen here, since the main thread reads these values
        // concurrently.
        context.progress = [&item] (juce::int64 done, juce::int64 total)
        {
            item.samplesTotal = total;
            item.samplesDone = done;
        };

        try
        {
            // Link targets are compared, so a result that is an input reached through a symbolic
            // link is caught too. For example, --out-dir set to the inputs' own folder makes each
            // WAV's result its input. Only that item fails; the rest of the batch still runs.
            if (std::any_of (options.inputs.begin(), options.inputs.end(),
                             [&] (const juce::File& input) { return input.getLinkedTarget() == item.output.getLinkedTarget(); }))
                throw Failure { "its result " + item.output.getFullPathName() + " would overwrite an input", runError };
            const auto result = gatefile::gateFile (options.settings, gatefile::Input::fromFile (item.input),
                                                    gatefile::Output::toFile (item.output), context);
            // JUCE's text layout reads and sets the process's locale, so pictures are
            // drawn on the main thread, one at a time.
            if (! item.plot.getFullPathName().isEmpty())
                tasks.run ([&] { writePlot (result, options.settings, item.input.getFileName(), item.plot); });
            // These fields are set only after gating and the picture both succeed. A failed plot
            // lands in the catch with ok still false.
            item.seconds = result.seconds;
            item.attenuatedShare = result.timeline->attenuatedShare();
            item.automatic = result.automatic;
            item.ok = true;
            item.status = statusOf (item, result);
            // Warnings, like errors below, are printed through the main thread, so they come
            // between progress redraws rather than in the middle of one. Capturing by reference is
            // fine because tasks.run waits for the task.
            for (const auto& warning : { result.warning, result.automatic ? result.automatic->warning : juce::String() })
                if (warning.isNotEmpty())
                    tasks.run (
                        [&]
                        {
                            clearProgressLine();
                            warn (item.input.getFileName() + ": " + warning);
                        });
        }
        catch (const Failure& failure)
        {
            item.status = "failed";
            tasks.run (
                [&]
                {
                    clearProgressLine();
                    std::cerr << toolName << ": error: " << item.input.getFileName() << ": " << failure.message << "\n";
                });
        }
        // Set whatever the outcome, so a failed file also counts as done in the progress line.
        item.finished = true;
    }

    static juce::String statusOf (const BatchItem& item, const gatefile::Result& result)
    {
        juce::StringArray notes { "ok" };
        // Any non-empty general warning is noted as a header that was too long, together with the
        // seconds actually gated.
        if (result.warning.isNotEmpty())
            notes.add ("header too long (gated " + juce::String (result.seconds, 2) + " s)");
        // Names differ only when batchOutputFor turned an MP3 into FLAC, giving for example "ok,
        // written as FLAC, take.flac".
        if (item.output.getFileName() != item.input.getFileName())
            notes.add ("written as FLAC, " + item.output.getFileName());
        if (result.automatic && ! result.automatic->floorDb)
            notes.add ("no quiet passage: default threshold");
        return notes.joinIntoString (", ");
    }

    static void clearProgressLine()
    {
        // Only a terminal shows the progress line, so only there is it blanked, with the same 72
        // columns used after the run.
        if (systemcalls::isTerminal (systemcalls::standardError))
            std::cerr << "\r" << std::string (72, ' ') << "\r";
    }

    // Each file's finished fraction is weighted by its header seconds. A finished file counts in
    // full, even if it failed. For example, with files of 60 s and 30 s, the first half done and
    // 10 s elapsed, 30 of 90 s are done and 10 × 60 / 30 = 20 s are left ("0:20"). There is no
    // estimate until something is done.
    void printProgress (double started) const
    {
        double totalSeconds = 0.0, doneSeconds = 0.0;
        int filesDone = 0;
        for (const auto& item : items)
        {
            totalSeconds += item->headerSeconds;
            const auto total = item->samplesTotal.load();
            const auto share = item->finished ? 1.0
                               : total > 0    ? static_cast<double> (item->samplesDone.load()) / static_cast<double> (total)
                                              : 0.0;
            doneSeconds += share * item->headerSeconds;
            filesDone += item->finished ? 1 : 0;
        }
        const auto elapsed = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
        const auto left = doneSeconds > 0.0 ? elapsed * (totalSeconds - doneSeconds) / doneSeconds : 0.0;
        // The trailing spaces overwrite what is left of a longer earlier line.
        std::cerr << "\rgating: " << filesDone << " of " << items.size() << " files done"
                  << (doneSeconds > 0.0 ? ", about " + timeLeft (left) + " left" : juce::String()) << "     " << std::flush;
    }

    void printTable() const
    {
        // The file column is at least as wide as its heading "file".
        auto width = 4;
        for (const auto& item : items)
            width = juce::jmax (width, item->input.getFileName().length());
        const auto automatic = options.settings.autoThreshold;
        const auto row = [width, automatic] (const juce::String& file, const juce::String& seconds, const juce::String& share,
                                             const juce::String& floor, const juce::String& threshold, const juce::String& status)
        {
            std::cout << file.paddedRight (' ', width) << "  " << seconds.paddedLeft (' ', 9) << "  "
                      << share.paddedLeft (' ', 10) << "  ";
            // The noise-floor and threshold columns appear only with --threshold auto.
            if (automatic)
                std::cout << floor.paddedLeft (' ', 11) << "  " << threshold.paddedLeft (' ', 9) << "  ";
            std::cout << status << "\n";
        };
        row ("file", "seconds", "attenuated", "noise floor", "threshold", "status");
        for (const auto& item : items)
        {
            const auto& choice = item->automatic;
            row (item->input.getFileName(), item->ok ? juce::String (item->seconds, 2) : "-",
                 item->ok ? juce::String (100.0 * item->attenuatedShare, 1) + " %" : "-",
                 choice && choice->floorDb ? juce::String (*choice->floorDb, 1) + " dBFS" : "-",
                 choice ? juce::String (choice->thresholdDb, choice->floorDb ? 1 : 2) + " dB" : "-",
                 item->status.isEmpty() ? "not gated" : item->status);
        }
    }

    const Options& options;
    std::vector<std::unique_ptr<BatchItem>> items;
    std::atomic<size_t> next { 0 }, workersDone { 0 };
    MainThreadTasks tasks;
};

//==============================================================================
// Plucked notes at about -10 dBFS with -60 dBFS hiss between them, 8 s at 48 kHz.
void makeDemo (const juce::File& output)
{
    constexpr double sampleRate = 48000.0;
    // 384000 frames; each channel gets the same tone plus its own draws of hiss.
    constexpr int length = 8 * 48000;
    juce::AudioBuffer<float> audio (2, length);
    // A fixed seed makes the demo's hiss the same on every run.
    juce::Random random (20261213);
    const double notes[] { 220.0, 277.18, 329.63, 440.0, 329.63, 277.18, 246.94, 220.0 };

    for (int i = 0; i < length; ++i)
    {
        const auto t = i / sampleRate;
        // One note per second, so t below 8 s keeps the index within the eight notes.
        const auto note = static_cast<int> (t);
        const auto inNote = t - note;
        // The attack rises linearly to full in 2.5 ms (inNote × 400 reaches 1 at 0.0025 s) and
        // then decays as e^(-6·inNote). After 0.45 s the tone is silent, leaving 0.55 s of hiss
        // alone in each second.
        const auto envelope = inNote < 0.45 ? std::exp (-inNote * 6.0) * std::min (1.0, inNote * 400.0) : 0.0;
        // The fundamental plus its octave at 0.3 of its level; the hiss is uniform within ±0.001.
        const auto tone = 0.32 * envelope *
                          (std::sin (2 * juce::MathConstants<double>::pi * notes[note] * t) +
                           0.3 * std::sin (4 * juce::MathConstants<double>::pi * notes[note] * t));
        for (int c = 0; c < 2; ++c)
            audio.setSample (c, i, static_cast<float> (tone + 0.001 * (random.nextDouble() * 2.0 - 1.0)));
    }

    // Writing beside the target and overwriting at the end leaves any existing file at OUTPUT
    // untouched if writing fails.
    juce::TemporaryFile temporary (output);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream (temporary.getFile().createOutputStream().release());
    std::unique_ptr<juce::AudioFormatWriter> writer (
        stream != nullptr ? wav.createWriterFor (stream.get(), sampleRate, 2, 32, {}, 0) : nullptr);
    if (writer == nullptr)
        throw Failure { "cannot write " + output.getFullPathName(), runError };
    stream.release(); // the writer owns the stream now
    if (! writer->writeFromAudioSampleBuffer (audio, 0, length))
        throw Failure { "cannot write " + output.getFullPathName(), runError };
    // Destroying the writer finishes and closes the file before it replaces the target.
    writer.reset();
    if (! temporary.overwriteTargetFileWithTemporary())
        throw Failure { "cannot write " + output.getFullPathName(), runError };
    std::cout << "Wrote the demo recording " << output.getFullPathName() << " (8 s, stereo, 48 kHz)\n";
}
} // namespace

int main (int argc, char** argv)
{
    const auto args = systemcalls::arguments (argc, argv);

    // Help and version are looked for anywhere in the arguments, before JUCE starts, so they win
    // over otherwise wrong arguments.
    if (args.contains ("-h") || args.contains ("--help"))
    {
        std::cout << usageText;
        return 0;
    }
    if (args.contains ("--version"))
    {
        std::cout << toolName << " " << VELMARIND_VERSION << "\n";
        return 0;
    }

    systemcalls::prepareStandardStreams(); // a closed pipe downstream is reported, not fatal
    // The handlers only set the flag; the work stops when it next checks interrupted.
    std::signal (SIGINT, [] (int) { interrupted = true; });
    std::signal (SIGTERM, [] (int) { interrupted = true; });

    try
    {
        // JUCE stays initialised for the whole run, including the demo.
        const juce::ScopedJuceInitialiser_GUI juceRuntime;
        // --make-demo works only as the sole option with one path; anywhere else parseOptions
        // rejects it as an unknown option.
        if (args.size() == 2 && args[0] == "--make-demo")
        {
            makeDemo (resolve (args[1]));
            return 0;
        }

        const auto options = parseOptions (args);
        if (! options.isBatch())
            return gateOne (options);
        // The batch is checked before Batch's constructor reads every input's header.
        checkBatch (options);
        return Batch (options).run();
    }
    catch (const Failure& failure)
    {
        std::cerr << toolName << ": error: " << failure.message << "\n";
        // Exits with the code the Failure carries, which tells usage errors from run errors.
        return failure.exitCode;
    }
}

// velmarind-gate: runs audio files through the Velmarind Noisegate (its VST3 or its
// LV2 edition), loaded exactly as a host loads it, and writes the gated result.

#include "HostedBundle.h"
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <iostream>
#include <optional>
#include <regex>
#include <unistd.h>

namespace
{
constexpr const char* toolName = "velmarind-gate";
constexpr const char* usageText = "usage: velmarind-gate INPUT OUTPUT [options]\n"
                                  "       velmarind-gate --make-demo OUTPUT.wav\n"
                                  "\n"
                                  "Gates an audio file (WAV, AIFF or FLAC; mono or stereo) through the Velmarind\n"
                                  "Noisegate plug-in (VST3 or LV2) and writes the result in the input's format and sample rate.\n"
                                  "\n"
                                  "options:\n"
                                  "  --threshold DB   gate threshold in dB, -100 to 0 (default: the plug-in's -42.05)\n"
                                  "  --off            turn the gate off (audio passes through untouched)\n"
                                  "  --bypass         switch on the host's Bypass parameter\n"
                                  "  --block N        samples per processing block, 1 to 65536 (default 512)\n"
                                  "  --plugin PATH    the .vst3 or .lv2 bundle to load (default: the VST3 in ~/.vst3,\n"
                                  "                   then the build's)\n"
                                  "  --quiet          no progress bar and no summary\n"
                                  "  --make-demo      write an 8-second demo recording (notes with hiss between them)\n"
                                  "  -h, --help       show this help\n"
                                  "  --version        show the version\n";

// A failure to report: one line on stderr, and the exit code.
struct Failure
{
    juce::String message;
    int exitCode;
};

// Exit codes carried by Failure: 2 when the command line or the chosen output format is unusable,
// 1 when the run itself fails.
constexpr int usageError = 2, runError = 1;

// Set by the SIGINT and SIGTERM handlers installed in main and polled once per block by gate(),
// which then abandons the run.
std::atomic<bool> interrupted { false };

struct Options
{
    juce::File input, output;
    // Empty when --threshold is not given: the threshold already in the plug-in's state is then
    // left as it is.
    std::optional<float> thresholdDb;
    bool gateOff = false, bypass = false, quiet = false;
    int blockSize = 512;
    // An empty File here means no --plugin was given; parseOptions then fills in defaultPlugin().
    juce::File plugin;
};

// Whole-string parse: surrounding spaces are trimmed, but any other trailing text makes the result
// empty, so "-40dB" is rejected. Infinities and NaN are also rejected, so callers only range-check
// finite values.
std::optional<float> parseNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return std::nullopt;
    char* end = nullptr;
    const auto value = std::strtod (trimmed.toRawUTF8(), &end);
    // strtod leaves end at the first character it could not use, so anything but the terminating
    // null there means junk after the number.
    if (end == nullptr || *end != '\0' || ! std::isfinite (value))
        return std::nullopt;
    return static_cast<float> (value);
}

// A relative path is taken from the working directory the tool was started in.
juce::File resolve (const juce::String& path) { return juce::File::getCurrentWorkingDirectory().getChildFile (path); }

juce::File defaultPlugin()
{
    const auto installed =
        juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3/Velmarind Noisegate.vst3");
    // A copy installed in the home folder's .vst3 takes precedence over the bundle path compiled
    // into the build.
    return installed.isDirectory() ? installed : juce::File (VELMARIND_VST3_BUNDLE);
}

// Throws a Failure with usageError for any bad argument, so main never sees a half-filled Options.
// Options may come before, between or after the two file names.
Options parseOptions (const juce::StringArray& args)
{
    Options options;
    juce::StringArray positional;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        // Consumes the next argument as this option's value by advancing i, so the loop skips it.
        // Example: "--block 256" reads 256 and the loop goes on after it.
        auto valueOf = [&]() -> juce::String
        {
            if (i + 1 >= args.size())
                throw Failure { arg + " needs a value", usageError };
            return args[++i];
        };

        if (arg == "--threshold")
        {
            const auto text = valueOf();
            options.thresholdDb = parseNumber (text);
            // The range is checked on the parsed float: "-100" and "0" pass, "-100.5" and "1e1"
            // fail.
            if (! options.thresholdDb || *options.thresholdDb < -100.0f || *options.thresholdDb > 0.0f)
                throw Failure { "threshold '" + text + "' is not a number of dB from -100 to 0", usageError };
        }
        else if (arg == "--block")
        {
            const auto text = valueOf();
            const auto value = parseNumber (text);
            // Rejects fractions such as "256.5" by comparing the value with its floor; "1e3"
            // parses to 1000 and is accepted.
            if (! value || *value < 1.0f || *value > 65536.0f || *value != std::floor (*value))
                throw Failure { "block size '" + text + "' is not a whole number from 1 to 65536", usageError };
            options.blockSize = static_cast<int> (*value);
        }
        else if (arg == "--plugin")
            options.plugin = resolve (valueOf());
        else if (arg == "--off")
            options.gateOff = true;
        else if (arg == "--bypass")
            options.bypass = true;
        else if (arg == "--quiet")
            options.quiet = true;
        else if (arg.startsWith ("-") && arg.length() > 1)
            throw Failure { "unknown option " + arg + " (see --help)", usageError };
        else
            positional.add (arg);
    }

    // Exactly two positional arguments are needed: INPUT, then OUTPUT. A lone "-" counts as a
    // positional argument, not an option.
    if (positional.size() != 2)
        throw Failure { "expected an INPUT and an OUTPUT file (see --help)", usageError };

    options.input = resolve (positional[0]);
    options.output = resolve (positional[1]);
    if (options.plugin == juce::File())
        options.plugin = defaultPlugin();
    return options;
}

//==============================================================================
struct Levels
{
    // Largest absolute sample value seen across all channels.
    float peak = 0.0f;
    // Kept in double so that long files of float samples keep their precision.
    double sumOfSquares = 0.0;

    void add (const juce::AudioBuffer<float>& buffer, int numSamples)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < numSamples; ++i)
            {
                const auto x = buffer.getSample (c, i);
                peak = std::max (peak, std::abs (x));
                sumOfSquares += static_cast<double> (x) * x;
            }
    }

    // numValues is samples times channels, because add() sums every channel into one total. A
    // level of 0.5 gives 20 × log10(0.5) ≈ -6.0 dBFS. Silence, or no values at all, prints "-inf
    // dBFS".
    juce::String describe (juce::int64 numValues) const
    {
        const auto rms = numValues > 0 ? std::sqrt (sumOfSquares / static_cast<double> (numValues)) : 0.0;
        auto db = [] (double gain)
        { return gain > 0.0 ? juce::String (20.0 * std::log10 (gain), 1) + " dBFS" : juce::String ("-inf dBFS"); };
        return "peak " + db (peak) + ", RMS " + db (rms);
    }
};

// Counts 10 ms windows of sound in which the output is more than 6 dB below the input.
struct AttenuationMeter
{
    // One window is a hundredth of a second, at least one sample: 480 samples at 48 kHz, 441 at
    // 44.1 kHz.
    explicit AttenuationMeter (double sampleRate) : windowLength (std::max (1, static_cast<int> (sampleRate / 100.0))) {}

    void add (const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out, int numSamples)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            for (int c = 0; c < in.getNumChannels(); ++c)
            {
                inEnergy += static_cast<double> (in.getSample (c, i)) * in.getSample (c, i);
                outEnergy += static_cast<double> (out.getSample (c, i)) * out.getSample (c, i);
            }
            // Windows run continuously across calls, so a block boundary can fall inside a window.
            if (++filled == windowLength)
                closeWindow();
        }
    }

    void closeWindow()
    {
        // Windows with no input energy at all (digital silence) count neither as windows nor as
        // attenuated, so silence in the input does not affect share().
        if (inEnergy > 0.0)
        {
            ++windows;
            attenuated += outEnergy < inEnergy * 0.25119; // -6 dB in energy
        }
        inEnergy = outEnergy = 0.0;
        filled = 0;
    }

    // Fraction of counted windows that were attenuated, from 0 to 1. It is 0 when no window had
    // input energy.
    double share() const { return windows > 0 ? static_cast<double> (attenuated) / static_cast<double> (windows) : 0.0; }

    int windowLength, filled = 0;
    double inEnergy = 0.0, outEnergy = 0.0;
    juce::int64 windows = 0, attenuated = 0;
};

class ProgressBar
{
public:
    // total is the file's length in samples. show is decided by the caller; when false, update()
    // and finish() do nothing.
    ProgressBar (juce::int64 total, bool show) : totalSamples (total), visible (show) {}

    void update (juce::int64 done)
    {
        if (! visible || totalSamples <= 0)
            return;
        // Redraws only when the whole percentage changes. Example: 300000 of 1200000 samples gives
        // 25 %.
        const auto percent = static_cast<int> (100 * done / totalSamples);
        if (percent == lastPercent)
            return;
        lastPercent = percent;
        // The bar is 25 cells wide, one per 4 %: 25 % fills 6 cells and leaves 19 blank.
        const auto filled = percent / 4;
        std::cerr << "\r[" << std::string (static_cast<size_t> (filled), '#')
                  << std::string (static_cast<size_t> (25 - filled), ' ') << "] " << percent << "%" << std::flush;
    }

    void finish()
    {
        // Blanks the line only if something was drawn (lastPercent starts at -1). The 40 spaces
        // cover the bar, its brackets and "100%".
        if (visible && lastPercent >= 0)
            std::cerr << "\r" << std::string (40, ' ') << "\r" << std::flush;
    }

private:
    juce::int64 totalSamples;
    bool visible;
    int lastPercent = -1;
};

//==============================================================================
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, double sampleRate, int blockSize)
{
    // Called without a channel count, so load() uses its default of 2 and picks a bundle's stereo
    // edition; negotiateLayout then decides how a mono file is fed to it.
    auto loaded = hostedbundle::load (bundle, sampleRate, blockSize);
    if (loaded.plugin == nullptr)
        throw Failure { loaded.error, runError };
    return std::move (loaded.plugin);
}

// The file's layout, or, for a mono file and a plug-in with stereo ports only (as an
// LV2 edition has), stereo: the mono signal then goes in on both channels, as a host
// feeds a mono track through a stereo plug-in. Gives the plug-in's channel count.
int negotiateLayout (juce::AudioPluginInstance& plugin, int fileChannels)
{
    // First asks for the file's own layout on both input and output buses.
    const auto set = fileChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    if (plugin.setBusesLayout ({ { set }, { set } }))
        return fileChannels;
    const auto stereo = juce::AudioChannelSet::stereo();
    // The fallback applies only to mono files. A stereo file that is refused ends in a Failure
    // that names the refused layout.
    if (fileChannels == 1 && plugin.setBusesLayout ({ { stereo }, { stereo } }))
        return 2;
    throw Failure { "the plug-in refused a " + set.getDescription() + " layout", runError };
}

// The plug-in's own 8 bytes with the tool's settings written in.
bool setGateControls (juce::MemoryBlock& state, const Options& options)
{
    // Bytes 0 to 3 hold the threshold float and bytes 4 to 7 the on/off float. Any bytes past the
    // eighth are kept unchanged.
    if (state.getSize() < 8)
        return false;
    // With no --threshold, the stored threshold bytes are not touched.
    if (options.thresholdDb)
        state.copyFrom (&*options.thresholdDb, 0, 4); // x86-64 and arm64 are little-endian
    // The on/off value is always written, so each run turns the gate on unless --off is given.
    const float onOff = options.gateOff ? 0.0f : 1.0f;
    state.copyFrom (&onOff, 4, 4);
    return true;
}

// A VST3 host keeps the plug-in's bytes, base64-encoded, in the IComponent element of
// JUCE's state XML.
bool setVst3Controls (juce::MemoryBlock& hostState, const Options& options)
{
    // getXmlFromBinary returns null when hostState is not JUCE's binary XML, and the whole edit
    // then fails.
    auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize()));
    auto* component = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr;
    juce::MemoryBlock state;
    // Each step must succeed: the element must exist, its text must decode as base64, and the
    // decoded bytes must be at least 8 long.
    if (component == nullptr || ! state.fromBase64Encoding (component->getAllSubText()) || ! setGateControls (state, options))
        return false;
    // Replaces the element's text with the edited bytes, then writes the XML back over hostState.
    component->deleteAllTextElements();
    component->addTextElement (state.toBase64Encoding());
    juce::AudioProcessor::copyXmlToBinary (*xml, hostState);
    return true;
}

// An LV2 host keeps them in the session's Turtle, as the plug-in's StateString property.
bool setLv2Controls (juce::MemoryBlock& hostState, const Options& options)
{
    // Group 1 is the property name up to and including the opening quote, group 2 the base64 text,
    // and group 3 the closing quote. Only the first match in the Turtle is edited.
    static const std::regex stateString ("(StateString>\\s+\")([^\"]*)(\")");
    const auto turtle = hostState.toString().toStdString();
    std::smatch match;
    juce::MemoryBlock state;
    if (! std::regex_search (turtle, match, stateString) || ! state.fromBase64Encoding (match[2].str()) ||
        ! setGateControls (state, options))
        return false;
    // Rebuilds the Turtle around the match, so everything outside the base64 text stays byte for
    // byte.
    const auto edited =
        match.prefix().str() + match[1].str() + state.toBase64Encoding().toStdString() + match[3].str() + match.suffix().str();
    hostState.replaceAll (edited.data(), edited.size());
    return true;
}

// The plug-in's threshold and on/off switch reach a host only through its saved
// state: 8 bytes, the threshold in dB and 1.0 or 0.0, as little-endian floats.
void setControls (juce::AudioPluginInstance& plugin, const Options& options)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    // Any format name other than "LV2" is handled as JUCE's VST3 state XML.
    const auto isLv2 = plugin.getPluginDescription().pluginFormatName == "LV2";
    if (! (isLv2 ? setLv2Controls (hostState, options) : setVst3Controls (hostState, options)))
        throw Failure { "the plug-in's saved state is not the one this tool knows", runError };
    plugin.setStateInformation (hostState.getData(), static_cast<int> (hostState.getSize()));
}

// Set once the plug-in is prepared: JUCE's LV2 hosting resets its ports when it
// prepares an instance.
void setBypass (juce::AudioPluginInstance& plugin, const Options& options)
{
    if (! options.bypass)
        return;
    // setValueNotifyingHost takes a normalised value, so 1.0 switches Bypass on.
    auto* bypass = plugin.getBypassParameter();
    if (bypass == nullptr)
        throw Failure { "the plug-in has no Bypass parameter", runError };
    bypass->setValueNotifyingHost (1.0f);
}

// The format the output is written in: the one its extension names, at the input's
// bit depth.
juce::AudioFormat& outputFormatFor (juce::AudioFormatManager& formats, const juce::File& output,
                                    const juce::AudioFormatReader& reader)
{
    // The output extension chooses the format, independently of the input's format: a WAV input
    // can be written as .flac.
    auto* format = formats.findFormatForFileExtension (output.getFileExtension());
    if (format == nullptr)
        throw Failure { "cannot write " + output.getFileExtension() + " files (use .wav, .aiff or .flac)", usageError };

    const auto bits = static_cast<int> (reader.bitsPerSample);
    const auto isFlac = format->getFormatName().containsIgnoreCase ("flac");
    // Example: a 32-bit float WAV input cannot be written to .flac, while 24-bit integer input can
    // be written to any of the three formats.
    if (! format->getPossibleBitDepths().contains (bits) || (reader.usesFloatingPointData && isFlac))
        throw Failure { format->getFormatName() + " cannot hold " + juce::String (bits) + "-bit" +
                            (reader.usesFloatingPointData ? " float" : "") + " audio",
                        usageError };
    return *format;
}

std::unique_ptr<juce::AudioFormatWriter> createWriter (juce::AudioFormat& format, const juce::File& file,
                                                       const juce::AudioFormatReader& reader)
{
    // The stream stays owned here until the writer has been created, so it is deleted if
    // createWriterFor fails.
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    if (stream == nullptr)
        throw Failure { "cannot write in " + file.getParentDirectory().getFullPathName(), runError };

    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (
        stream.get(), reader.sampleRate, reader.numChannels, static_cast<int> (reader.bitsPerSample), reader.metadataValues, 0));
    if (writer == nullptr)
        throw Failure { "cannot write " + file.getFileName() + " in that format", runError };
    stream.release(); // the writer owns it now
    return writer;
}

struct Summary
{
    double seconds;
    Levels in, out;
    juce::int64 values;
    double attenuatedShare;
};

Summary gate (const Options& options)
{
    // Paths are compared directly and then through their link targets, so a symlink to the input
    // is also rejected. The second comparison runs only when the output already exists.
    if (options.input == options.output ||
        (options.output.exists() && options.input.getLinkedTarget() == options.output.getLinkedTarget()))
        throw Failure { "the output must not be the input file", usageError };
    if (! options.input.existsAsFile())
        throw Failure { "cannot read " + options.input.getFullPathName() + ": no such file", runError };

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (options.input));
    if (reader == nullptr)
        throw Failure { "cannot read " + options.input.getFullPathName() + ": not a WAV, AIFF or FLAC file", runError };

    const auto numChannels = static_cast<int> (reader->numChannels);
    if (numChannels != 1 && numChannels != 2)
        throw Failure { "the input has " + juce::String (numChannels) + " channels; only mono and stereo can be gated",
                        runError };
    if (reader->sampleRate <= 0.0)
        throw Failure { "the input has no valid sample rate", runError };

    // The output format is checked before the plug-in is loaded, so a bad extension fails without
    // the cost of loading.
    auto& outputFormat = outputFormatFor (formats, options.output, *reader);
    auto plugin = loadPlugin (options.plugin, reader->sampleRate, options.blockSize);
    // pluginChannels can be 2 for a mono file. The buffers below are sized for the plug-in, but
    // only the file's own channels are measured and written.
    const auto pluginChannels = negotiateLayout (*plugin, numChannels);
    // The saved state is edited before prepareToPlay, and Bypass is set only after it, because
    // preparing an LV2 instance resets its ports.
    setControls (*plugin, options);
    plugin->prepareToPlay (reader->sampleRate, options.blockSize);
    setBypass (*plugin, options);

    // Written next to the output and moved into place only once complete, so a
    // failed or interrupted run never leaves half a file or touches an old output.
    juce::TemporaryFile temporary (options.output);
    auto writer = createWriter (outputFormat, temporary.getFile(), *reader);

    // buffer is processed in place; input keeps a copy of each block before processing so it can
    // be compared with the output.
    juce::AudioBuffer<float> buffer (pluginChannels, options.blockSize), input (pluginChannels, options.blockSize);
    juce::MidiBuffer midi;
    // Fields in order: duration in seconds, input and output levels, value count (samples × file
    // channels), and the attenuated share, which is filled in after the loop.
    Summary summary {
        static_cast<double> (reader->lengthInSamples) / reader->sampleRate, {}, {}, reader->lengthInSamples * numChannels, 0.0
    };
    AttenuationMeter attenuation (reader->sampleRate);
    // The bar is shown only when output is not quiet, stderr is a terminal, and the input is
    // longer than 20 seconds.
    ProgressBar progress (reader->lengthInSamples, ! options.quiet && isatty (STDERR_FILENO) && summary.seconds > 20.0);

    for (juce::int64 position = 0; position < reader->lengthInSamples; position += options.blockSize)
    {
        if (interrupted)
            throw Failure { "interrupted; " + options.output.getFileName() + " was not written", 130 };

        const auto n = static_cast<int> (std::min<juce::int64> (options.blockSize, reader->lengthInSamples - position));
        // The last block can be shorter than blockSize. The final argument lets setSize reuse
        // existing memory instead of reallocating.
        buffer.setSize (pluginChannels, n, false, false, true);
        // A mono file read into a stereo buffer lands on both channels.
        if (! reader->read (&buffer, 0, n, position, true, true))
            throw Failure { "reading " + options.input.getFileName() + " failed", runError };
        // processBlock overwrites buffer, so the dry input is copied first.
        input.makeCopyOf (buffer, true);
        plugin->processBlock (buffer, midi);

        // The file's own channels: a mono file's second, copied channel is not measured or written.
        const juce::AudioBuffer<float> fileInput (input.getArrayOfWritePointers(), numChannels, n);
        const juce::AudioBuffer<float> fileOutput (buffer.getArrayOfWritePointers(), numChannels, n);
        summary.in.add (fileInput, n);
        summary.out.add (fileOutput, n);
        attenuation.add (fileInput, fileOutput, n);
        if (! writer->writeFromAudioSampleBuffer (fileOutput, 0, n))
            throw Failure { "writing " + options.output.getFileName() + " failed (disk full?)", runError };
        progress.update (position + n);
    }

    // Order matters: the writer must be closed before its temporary file replaces the target, and
    // the last, partial window must be closed before the share is read.
    progress.finish();
    plugin->releaseResources();
    writer.reset(); // finishes the file's header and closes it
    attenuation.closeWindow();
    summary.attenuatedShare = attenuation.share();

    // If this move is never reached (an exception or interruption), the temporary file is
    // discarded when it goes out of scope and any existing output stays untouched.
    if (! temporary.overwriteTargetFileWithTemporary())
        throw Failure { "cannot move the result to " + options.output.getFullPathName(), runError };
    return summary;
}

void printSummary (const Options& options, const Summary& s)
{
    std::cout << options.output.getFileName() << ": " << juce::String (s.seconds, 2) << " s\n"
              << "  in:  " << s.in.describe (s.values) << "\n"
              << "  out: " << s.out.describe (s.values) << "\n"
              << "  gate attenuating by more than 6 dB: " << juce::String (100.0 * s.attenuatedShare, 1) << " % of the time\n";
}

//==============================================================================
// Plucked notes at about -10 dBFS with -60 dBFS hiss between them, 8 s at 48 kHz.
void makeDemo (const juce::File& output)
{
    constexpr double sampleRate = 48000.0;
    // Eight one-second notes, one per entry in notes, at 48000 samples per second.
    constexpr int length = 8 * 48000;
    juce::AudioBuffer<float> audio (2, length);
    // A fixed seed gives the same hiss on every run.
    juce::Random random (20261213);
    const double notes[] { 220.0, 277.18, 329.63, 440.0, 329.63, 277.18, 246.94, 220.0 };

    for (int i = 0; i < length; ++i)
    {
        const auto t = i / sampleRate;
        // The integer second selects the note: t = 3.2 s plays notes[3] at 440 Hz, 0.2 s into that
        // note.
        const auto note = static_cast<int> (t);
        const auto inNote = t - note;
        // A linear attack of 2.5 ms (400 per second reaches 1), then a decay of exp(-6 t). Each
        // note is cut to silence after 0.45 s, leaving only the hiss for the rest of the second.
        const auto envelope = inNote < 0.45 ? std::exp (-inNote * 6.0) * std::min (1.0, inNote * 400.0) : 0.0;
        // Fundamental plus its second harmonic at 0.3. Peaks reach roughly 0.32 × 1.3 ≈ 0.42.
        const auto tone = 0.32 * envelope *
                          (std::sin (2 * juce::MathConstants<double>::pi * notes[note] * t) +
                           0.3 * std::sin (4 * juce::MathConstants<double>::pi * notes[note] * t));
        for (int c = 0; c < 2; ++c)
            audio.setSample (c, i, static_cast<float> (tone + 0.001 * (random.nextDouble() * 2.0 - 1.0)));
    }

    juce::TemporaryFile temporary (output);
    juce::WavAudioFormat wav;
    // The demo is written to a temporary file and moved into place, as in gate().
    std::unique_ptr<juce::OutputStream> stream (temporary.getFile().createOutputStream().release());
    std::unique_ptr<juce::AudioFormatWriter> writer (
        stream != nullptr ? wav.createWriterFor (stream.get(), sampleRate, 2, 32, {}, 0) : nullptr);
    if (writer == nullptr)
        throw Failure { "cannot write " + output.getFullPathName(), runError };
    stream.release(); // the writer owns the stream now
    if (! writer->writeFromAudioSampleBuffer (audio, 0, length))
        throw Failure { "cannot write " + output.getFullPathName(), runError };
    writer.reset();
    if (! temporary.overwriteTargetFileWithTemporary())
        throw Failure { "cannot write " + output.getFullPathName(), runError };
    std::cout << "Wrote the demo recording " << output.getFullPathName() << " (8 s, stereo, 48 kHz)\n";
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    // Help and version are checked before any other parsing, so they win even when other arguments
    // are invalid.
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

    // Non-capturing lambdas convert to plain function pointers, as std::signal needs. A handler
    // only sets the flag, and the loop in gate() exits at its next block.
    std::signal (SIGINT, [] (int) { interrupted = true; });
    std::signal (SIGTERM, [] (int) { interrupted = true; });

    try
    {
        // Every path from here on, including --make-demo, runs inside the JUCE runtime, and any
        // Failure thrown inside becomes one line on stderr.
        const juce::ScopedJuceInitialiser_GUI juceRuntime;
        // --make-demo applies only when it is followed by exactly one path and nothing else.
        if (args.size() == 2 && args[0] == "--make-demo")
        {
            makeDemo (resolve (args[1]));
            return 0;
        }

        const auto options = parseOptions (args);
        const auto summary = gate (options);
        if (! options.quiet)
            printSummary (options, summary);
        return 0;
    }
    catch (const Failure& failure)
    {
        std::cerr << toolName << ": error: " << failure.message << "\n";
        return failure.exitCode;
    }
}

// velmarind-gate: runs audio files through the Velmarind Noisegate VST3, loaded
// exactly as a DAW loads it, and writes the gated result.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <iostream>
#include <optional>
#include <unistd.h>

namespace
{
constexpr const char* toolName = "velmarind-gate";
constexpr const char* usageText = "usage: velmarind-gate INPUT OUTPUT [options]\n"
                                  "       velmarind-gate --make-demo OUTPUT.wav\n"
                                  "\n"
                                  "Gates an audio file (WAV, AIFF or FLAC; mono or stereo) through the Velmarind\n"
                                  "Noisegate VST3 plug-in and writes the result in the input's format and sample rate.\n"
                                  "\n"
                                  "options:\n"
                                  "  --threshold DB   gate threshold in dB, -100 to 0 (default: the plug-in's -42.05)\n"
                                  "  --off            turn the gate off (audio passes through untouched)\n"
                                  "  --bypass         switch on the host's Bypass parameter\n"
                                  "  --block N        samples per processing block, 1 to 65536 (default 512)\n"
                                  "  --plugin PATH    the .vst3 bundle to load (default: ~/.vst3, then the build's)\n"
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

constexpr int usageError = 2, runError = 1;

std::atomic<bool> interrupted { false };

struct Options
{
    juce::File input, output;
    std::optional<float> thresholdDb;
    bool gateOff = false, bypass = false, quiet = false;
    int blockSize = 512;
    juce::File plugin;
};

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

juce::File resolve (const juce::String& path) { return juce::File::getCurrentWorkingDirectory().getChildFile (path); }

juce::File defaultPlugin()
{
    const auto installed =
        juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3/Velmarind Noisegate.vst3");
    return installed.isDirectory() ? installed : juce::File (VELMARIND_VST3_BUNDLE);
}

Options parseOptions (const juce::StringArray& args)
{
    Options options;
    juce::StringArray positional;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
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
            if (! options.thresholdDb || *options.thresholdDb < -100.0f || *options.thresholdDb > 0.0f)
                throw Failure { "threshold '" + text + "' is not a number of dB from -100 to 0", usageError };
        }
        else if (arg == "--block")
        {
            const auto text = valueOf();
            const auto value = parseNumber (text);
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
    float peak = 0.0f;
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
            if (++filled == windowLength)
                closeWindow();
        }
    }

    void closeWindow()
    {
        if (inEnergy > 0.0)
        {
            ++windows;
            attenuated += outEnergy < inEnergy * 0.25119; // -6 dB in energy
        }
        inEnergy = outEnergy = 0.0;
        filled = 0;
    }

    double share() const { return windows > 0 ? static_cast<double> (attenuated) / static_cast<double> (windows) : 0.0; }

    int windowLength, filled = 0;
    double inEnergy = 0.0, outEnergy = 0.0;
    juce::int64 windows = 0, attenuated = 0;
};

class ProgressBar
{
public:
    ProgressBar (juce::int64 total, bool show) : totalSamples (total), visible (show) {}

    void update (juce::int64 done)
    {
        if (! visible || totalSamples <= 0)
            return;
        const auto percent = static_cast<int> (100 * done / totalSamples);
        if (percent == lastPercent)
            return;
        lastPercent = percent;
        const auto filled = percent / 4;
        std::cerr << "\r[" << std::string (static_cast<size_t> (filled), '#')
                  << std::string (static_cast<size_t> (25 - filled), ' ') << "] " << percent << "%" << std::flush;
    }

    void finish()
    {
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
    if (! bundle.exists())
        throw Failure { "no plug-in bundle at " + bundle.getFullPathName(), runError };

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());
    if (types.isEmpty())
        throw Failure { bundle.getFullPathName() + " is not a loadable VST3 plug-in", runError };

    juce::String error;
    auto plugin = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
    if (plugin == nullptr)
        throw Failure { "the plug-in could not be created: " + error, runError };
    return plugin;
}

// The plug-in's threshold and on/off switch reach a host only through its saved
// state: 8 bytes, the threshold in dB and 1.0 or 0.0, as little-endian floats.
void setControls (juce::AudioPluginInstance& plugin, const Options& options)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize()));
    auto* component = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr;
    juce::MemoryBlock state;
    if (component == nullptr || ! state.fromBase64Encoding (component->getAllSubText()) || state.getSize() < 8)
        throw Failure { "the plug-in's saved state is not the one this tool knows", runError };

    if (options.thresholdDb)
        state.copyFrom (&*options.thresholdDb, 0, 4); // x86-64 and arm64 are little-endian
    const float onOff = options.gateOff ? 0.0f : 1.0f;
    state.copyFrom (&onOff, 4, 4);

    component->deleteAllTextElements();
    component->addTextElement (state.toBase64Encoding());
    juce::MemoryBlock newHostState;
    juce::AudioProcessor::copyXmlToBinary (*xml, newHostState);
    plugin.setStateInformation (newHostState.getData(), static_cast<int> (newHostState.getSize()));

    if (options.bypass)
    {
        auto* bypass = plugin.getBypassParameter();
        if (bypass == nullptr)
            throw Failure { "the plug-in has no Bypass parameter", runError };
        bypass->setValueNotifyingHost (1.0f);
    }
}

// The format the output is written in: the one its extension names, at the input's
// bit depth.
juce::AudioFormat& outputFormatFor (juce::AudioFormatManager& formats, const juce::File& output,
                                    const juce::AudioFormatReader& reader)
{
    auto* format = formats.findFormatForFileExtension (output.getFileExtension());
    if (format == nullptr)
        throw Failure { "cannot write " + output.getFileExtension() + " files (use .wav, .aiff or .flac)", usageError };

    const auto bits = static_cast<int> (reader.bitsPerSample);
    const auto isFlac = format->getFormatName().containsIgnoreCase ("flac");
    if (! format->getPossibleBitDepths().contains (bits) || (reader.usesFloatingPointData && isFlac))
        throw Failure { format->getFormatName() + " cannot hold " + juce::String (bits) + "-bit" +
                            (reader.usesFloatingPointData ? " float" : "") + " audio",
                        usageError };
    return *format;
}

std::unique_ptr<juce::AudioFormatWriter> createWriter (juce::AudioFormat& format, const juce::File& file,
                                                       const juce::AudioFormatReader& reader)
{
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

    auto& outputFormat = outputFormatFor (formats, options.output, *reader);
    auto plugin = loadPlugin (options.plugin, reader->sampleRate, options.blockSize);
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    if (! plugin->setBusesLayout ({ { set }, { set } }))
        throw Failure { "the plug-in refused a " + set.getDescription() + " layout", runError };
    setControls (*plugin, options);
    plugin->prepareToPlay (reader->sampleRate, options.blockSize);

    // Written next to the output and moved into place only once complete, so a
    // failed or interrupted run never leaves half a file or touches an old output.
    juce::TemporaryFile temporary (options.output);
    auto writer = createWriter (outputFormat, temporary.getFile(), *reader);

    juce::AudioBuffer<float> buffer (numChannels, options.blockSize), input (numChannels, options.blockSize);
    juce::MidiBuffer midi;
    Summary summary {
        static_cast<double> (reader->lengthInSamples) / reader->sampleRate, {}, {}, reader->lengthInSamples * numChannels, 0.0
    };
    AttenuationMeter attenuation (reader->sampleRate);
    ProgressBar progress (reader->lengthInSamples, ! options.quiet && isatty (STDERR_FILENO) && summary.seconds > 20.0);

    for (juce::int64 position = 0; position < reader->lengthInSamples; position += options.blockSize)
    {
        if (interrupted)
            throw Failure { "interrupted; " + options.output.getFileName() + " was not written", 130 };

        const auto n = static_cast<int> (std::min<juce::int64> (options.blockSize, reader->lengthInSamples - position));
        buffer.setSize (numChannels, n, false, false, true);
        if (! reader->read (&buffer, 0, n, position, true, true))
            throw Failure { "reading " + options.input.getFileName() + " failed", runError };
        input.makeCopyOf (buffer, true);
        plugin->processBlock (buffer, midi);

        summary.in.add (input, n);
        summary.out.add (buffer, n);
        attenuation.add (input, buffer, n);
        if (! writer->writeFromAudioSampleBuffer (buffer, 0, n))
            throw Failure { "writing " + options.output.getFileName() + " failed (disk full?)", runError };
        progress.update (position + n);
    }

    progress.finish();
    plugin->releaseResources();
    writer.reset(); // finishes the file's header and closes it
    attenuation.closeWindow();
    summary.attenuatedShare = attenuation.share();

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
    constexpr int length = 8 * 48000;
    juce::AudioBuffer<float> audio (2, length);
    juce::Random random (20261213);
    const double notes[] { 220.0, 277.18, 329.63, 440.0, 329.63, 277.18, 246.94, 220.0 };

    for (int i = 0; i < length; ++i)
    {
        const auto t = i / sampleRate;
        const auto note = static_cast<int> (t);
        const auto inNote = t - note;
        const auto envelope = inNote < 0.45 ? std::exp (-inNote * 6.0) * std::min (1.0, inNote * 400.0) : 0.0;
        const auto tone = 0.32 * envelope *
                          (std::sin (2 * juce::MathConstants<double>::pi * notes[note] * t) +
                           0.3 * std::sin (4 * juce::MathConstants<double>::pi * notes[note] * t));
        for (int c = 0; c < 2; ++c)
            audio.setSample (c, i, static_cast<float> (tone + 0.001 * (random.nextDouble() * 2.0 - 1.0)));
    }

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

    std::signal (SIGINT, [] (int) { interrupted = true; });
    std::signal (SIGTERM, [] (int) { interrupted = true; });

    try
    {
        const juce::ScopedJuceInitialiser_GUI juceRuntime;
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

#include "GateFile.h"

#include "../HostedBundle.h"
#include "AudioFileCheck.h"
#include "Mp3Frames.h"
#include "StandardStreams.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstring>
#include <iomanip>
#include <locale>
#include <regex>
#include <sstream>

namespace gatefile
{
void Levels::add (const juce::AudioBuffer<float>& buffer, int numSamples)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < numSamples; ++i)
        {
            const auto x = buffer.getSample (c, i);
            peak = std::max (peak, std::abs (x));
            sumOfSquares += static_cast<double> (x) * x;
        }
}

juce::String Levels::describe (juce::int64 numValues) const
{
    const auto rms = numValues > 0 ? std::sqrt (sumOfSquares / static_cast<double> (numValues)) : 0.0;
    auto db = [] (double gain)
    { return gain > 0.0 ? juce::String (20.0 * std::log10 (gain), 1) + " dBFS" : juce::String ("-inf dBFS"); };
    return "peak " + db (peak) + ", RMS " + db (rms);
}

namespace
{
std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::File& bundle, double sampleRate, int blockSize, int channels)
{
    auto loaded = hostedbundle::load (bundle, sampleRate, blockSize, channels);
    if (loaded.plugin == nullptr)
        throw Failure { loaded.error, runError };
    return std::move (loaded.plugin);
}

// The file's layout, or, for a mono file and a plug-in with stereo ports only, stereo:
// the mono signal then goes in on both channels, as a host feeds a mono track through
// a stereo plug-in. Gives the plug-in's channel count.
int negotiateLayout (juce::AudioPluginInstance& plugin, int fileChannels)
{
    const auto set = fileChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    if (plugin.setBusesLayout ({ { set }, { set } }))
        return fileChannels;
    const auto stereo = juce::AudioChannelSet::stereo();
    if (fileChannels == 1 && plugin.setBusesLayout ({ { stereo }, { stereo } }))
        return 2;
    throw Failure { "the plug-in refused a " + set.getDescription() + " layout", runError };
}

// The plug-in's own 8 bytes with the tool's settings written in.
bool setGateControls (juce::MemoryBlock& state, const Settings& options)
{
    if (state.getSize() < 8)
        return false;
    if (options.thresholdDb)
        state.copyFrom (&*options.thresholdDb, 0, 4); // x86-64 and arm64 are little-endian
    const float onOff = options.gateOff ? 0.0f : 1.0f;
    state.copyFrom (&onOff, 4, 4);
    return true;
}

// A VST3 host keeps the plug-in's bytes, base64-encoded, in the IComponent element of
// JUCE's state XML.
bool setVst3Controls (juce::MemoryBlock& hostState, const Settings& options)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize()));
    auto* component = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr;
    juce::MemoryBlock state;
    if (component == nullptr || ! state.fromBase64Encoding (component->getAllSubText()) || ! setGateControls (state, options))
        return false;
    component->deleteAllTextElements();
    component->addTextElement (state.toBase64Encoding());
    juce::AudioProcessor::copyXmlToBinary (*xml, hostState);
    return true;
}

// A control port's value in an LV2 session's Turtle, written so that it reads back as
// exactly this float.
bool setLv2Port (std::string& turtle, const char* symbol, float value)
{
    const std::regex port (std::string ("(lv2:symbol \"") + symbol + "\"\\s*;\\s*pset:value\\s+)([^\\s\\]]+)");
    std::smatch match;
    if (! std::regex_search (turtle, match, port))
        return false;
    std::ostringstream text;
    text.imbue (std::locale::classic());
    text << std::setprecision (9) << value;
    auto number = text.str();
    if (number.find_first_of (".e") == std::string::npos)
        number += ".0"; // a decimal, which hosts read as a float, not an integer
    turtle = match.prefix().str() + match[1].str() + number + match.suffix().str();
    return true;
}

// An LV2 host keeps them in the session's Turtle twice: as the values of the threshold
// and switch ports, which the plug-in takes when the session is restored, and as the
// plug-in's StateString property.
bool setLv2Controls (juce::MemoryBlock& hostState, const Settings& options)
{
    static const std::regex stateString ("(StateString>\\s+\")([^\"]*)(\")");
    auto turtle = hostState.toString().toStdString();
    std::smatch match;
    juce::MemoryBlock state;
    if (! std::regex_search (turtle, match, stateString) || ! state.fromBase64Encoding (match[2].str()) ||
        ! setGateControls (state, options))
        return false;
    turtle =
        match.prefix().str() + match[1].str() + state.toBase64Encoding().toStdString() + match[3].str() + match.suffix().str();
    float threshold = 0.0f, onOff = 0.0f;
    std::memcpy (&threshold, state.getData(), sizeof (threshold));
    std::memcpy (&onOff, static_cast<const char*> (state.getData()) + 4, sizeof (onOff));
    if (! setLv2Port (turtle, "threshold", threshold) || ! setLv2Port (turtle, "on", onOff))
        return false;
    hostState.replaceAll (turtle.data(), turtle.size());
    return true;
}

// The plug-in's threshold and on/off switch reach a VST3 host only through its saved
// state: 8 bytes, the threshold in dB and 1.0 or 0.0, as little-endian floats; an LV2
// host also through the control ports.
void setControls (juce::AudioPluginInstance& plugin, const Settings& options)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    const auto format = plugin.getPluginDescription().pluginFormatName;
    const auto known = format == "LV2"    ? setLv2Controls (hostState, options)
                       : format == "CLAP" ? setGateControls (hostState, options) // the plug-in's own bytes
                                          : setVst3Controls (hostState, options);
    if (! known)
        throw Failure { "the plug-in's saved state is not the one this tool knows", runError };
    plugin.setStateInformation (hostState.getData(), static_cast<int> (hostState.getSize()));
}

// Set once the plug-in is prepared: JUCE's LV2 hosting resets its ports when it
// prepares an instance.
void setBypass (juce::AudioPluginInstance& plugin, const Settings& options)
{
    if (! options.bypass)
        return;
    auto* bypass = plugin.getBypassParameter();
    if (bypass == nullptr)
        throw Failure { "the plug-in has no Bypass parameter", runError };
    bypass->setValueNotifyingHost (1.0f);
}

// By the file's extension first, then by its content (a stream held in a file has no
// telling name). JUCE's MP3 reader takes almost any bytes: an MP3 must start with
// frames.
std::unique_ptr<juce::AudioFormatReader> createReader (juce::AudioFormatManager& formats, const juce::File& file)
{
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        reader.reset (formats.createReaderFor (file.createInputStream()));
    if (reader != nullptr && reader->getFormatName().containsIgnoreCase ("mp3") && ! mp3frames::startsWithFrames (file))
        return nullptr;
    return reader;
}

bool isLossy (const juce::AudioFormatReader& reader)
{
    const auto name = reader.getFormatName();
    return name.containsIgnoreCase ("ogg") || name.containsIgnoreCase ("mp3");
}

bool isWritable (const juce::AudioFormat& format)
{
    const auto name = format.getFormatName();
    return ! name.containsIgnoreCase ("mp3");
}

// How the output is written: in the format its extension names, at the input's bit
// depth. Decoded Ogg Vorbis and MP3 have none: their audio goes into WAV as 32-bit
// float (nothing lost, overs kept) and into AIFF and FLAC as 24-bit; Ogg Vorbis is
// written at the input's bit rate when that is Ogg Vorbis too, else at 192 kbps.
struct OutputEncoding
{
    juce::AudioFormat* format;
    int bits;
    int quality;
};

OutputEncoding outputEncodingFor (juce::AudioFormatManager& formats, const juce::String& extension, const juce::File& input,
                                  const juce::AudioFormatReader& reader)
{
    checkOutputFormat (extension);
    auto* format = formats.findFormatForFileExtension (extension);
    const auto isFlac = format->getFormatName().containsIgnoreCase ("flac");
    const auto isOgg = format->getFormatName().containsIgnoreCase ("ogg");

    if (isOgg)
    {
        auto* ogg = dynamic_cast<juce::OggVorbisAudioFormat*> (format);
        const auto sameAsInput = reader.getFormatName() == format->getFormatName();
        return { format, 32, sameAsInput && input.existsAsFile() ? ogg->estimateOggFileQuality (input) : 6 };
    }
    if (isLossy (reader))
        return { format, format->getFormatName().startsWith ("WAV") ? 32 : 24, 0 };

    const auto bits = static_cast<int> (reader.bitsPerSample);
    if (! format->getPossibleBitDepths().contains (bits) || (reader.usesFloatingPointData && isFlac))
        throw Failure { format->getFormatName() + " cannot hold " + juce::String (bits) + "-bit" +
                            (reader.usesFloatingPointData ? " float" : "") + " audio",
                        usageError };
    return { format, bits, 0 };
}

std::unique_ptr<juce::AudioFormatWriter> createWriter (const OutputEncoding& encoding, const juce::File& file,
                                                       const juce::AudioFormatReader& reader)
{
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    if (stream == nullptr)
        throw Failure { "cannot write in " + file.getParentDirectory().getFullPathName(), runError };

    std::unique_ptr<juce::AudioFormatWriter> writer (encoding.format->createWriterFor (
        stream.get(), reader.sampleRate, reader.numChannels, encoding.bits, reader.metadataValues, encoding.quality));
    if (writer == nullptr)
        throw Failure { "cannot write " + file.getFileName() + " in that format", runError };
    stream.release(); // the writer owns it now
    return writer;
}

std::unique_ptr<juce::AudioFormatReader> openReader (juce::AudioFormatManager& formats, const Input& input)
{
    if (! input.file.existsAsFile())
        throw Failure { "cannot read " + input.file.getFullPathName() + ": no such file", runError };
    const auto where = input.isStream ? input.name : input.file.getFullPathName();
    if (input.file.getSize() == 0)
        throw Failure { "cannot read " + where + ": it is empty", runError };
    auto reader = createReader (formats, input.file);
    if (reader == nullptr)
    {
        const auto encoding = audiofilecheck::unreadableWavEncoding (input.file);
        throw Failure { "cannot read " + where + ": " +
                            (encoding.isNotEmpty() ? encoding + ", which cannot be read (it takes 8, 16, 24 and 32-bit "
                                                                "integer and 32-bit float WAV)"
                                                   : juce::String ("not a WAV, AIFF, FLAC, Ogg Vorbis or MP3 recording")),
                        runError };
    }

    const auto numChannels = static_cast<int> (reader->numChannels);
    if (numChannels != 1 && numChannels != 2)
        throw Failure { "the input has " + juce::String (numChannels) + " channels; only mono and stereo can be gated",
                        runError };
    if (reader->sampleRate <= 0.0)
        throw Failure { "the input has no valid sample rate", runError };
    return reader;
}

juce::String seconds (juce::int64 samples, double sampleRate)
{
    return juce::String (static_cast<double> (samples) / sampleRate, 2) + " s";
}

// The plug-in, set up and later taken down on the thread JUCE's hosting expects.
class HostedGate
{
public:
    HostedGate (const Settings& settings, const juce::AudioFormatReader& reader, const Context& c) : context (c)
    {
        context.onMainThread (
            [&]
            {
                try
                {
                    plugin = loadPlugin (settings.plugin, reader.sampleRate, settings.blockSize,
                                         static_cast<int> (reader.numChannels));
                    channels = negotiateLayout (*plugin, static_cast<int> (reader.numChannels));
                    setControls (*plugin, settings);
                    plugin->prepareToPlay (reader.sampleRate, settings.blockSize);
                    setBypass (*plugin, settings);
                }
                catch (...)
                {
                    plugin.reset(); // here, not on the caller's thread
                    throw;
                }
            });
    }

    ~HostedGate()
    {
        context.onMainThread (
            [this]
            {
                if (plugin != nullptr)
                    plugin->releaseResources();
                plugin.reset();
            });
    }

    HostedGate (const HostedGate&) = delete;
    HostedGate& operator= (const HostedGate&) = delete;

    void process (juce::AudioBuffer<float>& buffer) { plugin->processBlock (buffer, midi); }

    int channels = 0;

private:
    const Context& context;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::MidiBuffer midi;
};
} // namespace

void registerFormats (juce::AudioFormatManager& formats) { formats.registerBasicFormats(); }

void checkOutputFormat (const juce::String& extension)
{
    juce::AudioFormatManager formats;
    registerFormats (formats);
    const auto* format = formats.findFormatForFileExtension (extension);
    if (format == nullptr || ! isWritable (*format))
        throw Failure { "cannot write " +
                            (extension.isEmpty() ? juce::String ("files without an extension") : extension + " files") +
                            " (name the output .wav, .aiff, .flac or .ogg)",
                        usageError };
}

double secondsIn (const juce::File& input)
{
    juce::AudioFormatManager formats;
    registerFormats (formats);
    const auto reader = createReader (formats, input);
    return reader != nullptr && reader->sampleRate > 0.0 ? static_cast<double> (reader->lengthInSamples) / reader->sampleRate
                                                         : 0.0;
}

namespace
{
// Sets the reader's length to what the input really holds, whatever its header says,
// with a warning where a file's header promised more.
void cutToWhatItHolds (const Input& input, juce::AudioFormatReader& reader, Result& result)
{
    const auto extent = audiofilecheck::framesPresent (input.file, reader);
    if (extent.frames <= 0)
        throw Failure { "cannot gate " + input.name + ": it holds no audio", runError };
    // A stream's header cannot know its length; a file's should.
    const auto expectLength = ! (input.isStream && extent.lengthIsPlaceholder);
    if (expectLength && extent.frames < reader.lengthInSamples)
        result.warning = input.name + " holds " + seconds (extent.frames, reader.sampleRate) +
                         " of audio but its header promises " + seconds (reader.lengthInSamples, reader.sampleRate) +
                         "; gating the " + seconds (extent.frames, reader.sampleRate) + " it holds";
    else if (expectLength && extent.lengthIsPlaceholder)
        result.warning = input.name + "'s header gives no length (an unfinished recording?); gating the " +
                         seconds (extent.frames, reader.sampleRate) + " it holds";
    reader.lengthInSamples = extent.frames;
}

// The recording's audio, from its first sample of music to its last: an MP3 without
// its encoder's delay and padding, where it says how much it has.
std::unique_ptr<juce::AudioFormatReader> musicOf (const Input& input, std::unique_ptr<juce::AudioFormatReader> reader)
{
    if (! reader->getFormatName().containsIgnoreCase ("mp3"))
        return reader;
    const auto music = mp3frames::musicIn (input.file);
    if (! music || music->getStart() >= reader->lengthInSamples)
        return reader;
    return std::make_unique<juce::AudioSubsectionReader> (reader.release(), music->getStart(), music->getLength(), true);
}
} // namespace

namespace
{
// The recording, opened for gating.
struct Source
{
    std::unique_ptr<juce::AudioFormatReader> reader; // from the music's first sample
    juce::int64 length = 0;                          // the frames to gate (for a live stream: at most)
    standardstreams::LiveInput* live = nullptr;      // owned by the reader
};

Source openFile (juce::AudioFormatManager& formats, const Input& input, Result& result)
{
    auto decoded = openReader (formats, input);
    cutToWhatItHolds (input, *decoded, result);
    Source source;
    source.reader = musicOf (input, std::move (decoded));
    source.length = source.reader->lengthInSamples;
    return source;
}

Source openLive (const Input& input)
{
    Source source;
    source.live = new standardstreams::LiveInput (input.alreadyRead);
    source.reader.reset (juce::WavAudioFormat().createReaderFor (source.live, true));
    if (source.reader == nullptr)
        throw Failure { "cannot read " + input.name + ": a WAV stream of an encoding that cannot be read", runError };
    const auto channels = static_cast<int> (source.reader->numChannels);
    if ((channels != 1 && channels != 2) || source.reader->sampleRate <= 0.0)
        throw Failure { input.name + " is not mono or stereo audio at a valid sample rate", runError };
    source.length = source.reader->lengthInSamples;
    return source;
}

// Frames a live stream ran out at, once it has.
std::optional<juce::int64> framesInStream (const Source& source)
{
    return source.live == nullptr ? std::nullopt : source.live->framesHeld();
}

// A live stream's header, where it gave a length, promised that many frames.
void checkStreamLength (const Source& source, const Input& input, juce::int64 gated, Result& result)
{
    if (source.live == nullptr)
        return;
    if (gated == 0)
        throw Failure { "cannot gate " + input.name + ": it holds no audio", runError };
    const auto promised = source.live->promisedFrames();
    const auto rate = source.reader->sampleRate;
    if (promised && *promised > gated)
        result.warning = input.name + " holds " + seconds (gated, rate) + " of audio but its header promises " +
                         seconds (*promised, rate) + "; gating the " + seconds (gated, rate) + " it holds";
}

// Where the result goes: a temporary file beside the output, moved into place once
// complete (so a failed or interrupted run never leaves half a file or touches an old
// output), or standard output as it is made.
class Destination
{
public:
    Destination (const Output& o, const OutputEncoding& encoding, const Source& source) : output (o)
    {
        const auto& reader = *source.reader;
        if (! output.toStandardOutput)
        {
            temporary.emplace (output.file);
            writer = createWriter (encoding, temporary->getFile(), reader);
            return;
        }
        live = new standardstreams::LiveOutput();
        writer.reset (encoding.format->createWriterFor (live, reader.sampleRate, reader.numChannels, encoding.bits,
                                                        reader.metadataValues, encoding.quality));
        if (writer == nullptr)
        {
            delete live;
            throw Failure { "cannot write standard output in that format", runError };
        }
        // A WAV header states the length: the recording's, the one a live stream's
        // header promised, or (where that was a placeholder) the placeholder.
        const auto frames = source.live == nullptr ? std::optional (source.length) : source.live->promisedFrames();
        const auto dataBytes = frames ? std::optional (*frames * reader.numChannels * (encoding.bits / 8)) : std::nullopt;
        live->release (
            [&dataBytes] (juce::MemoryBlock& header)
            {
                const auto headerBytes = static_cast<juce::int64> (header.getSize());
                audiofilecheck::setLengths (
                    header, dataBytes ? std::optional (headerBytes + *dataBytes + (*dataBytes & 1)) : std::nullopt,
                    audiofilecheck::Fields::all);
            });
    }

    void write (const juce::AudioBuffer<float>& audio, int numSamples)
    {
        if (! writer->writeFromAudioSampleBuffer (audio, 0, numSamples))
            throw Failure { live != nullptr && live->failure().isNotEmpty()
                                ? live->failure()
                                : "writing " + output.file.getFileName() + " failed (disk full?)",
                            runError };
    }

    void finish()
    {
        if (live != nullptr)
        {
            live->flush();
            if (live->failure().isNotEmpty())
                throw Failure { live->failure(), runError };
        }
        writer.reset(); // finishes the file's header and closes it
        if (temporary && ! temporary->overwriteTargetFileWithTemporary())
            throw Failure { "cannot move the result to " + output.file.getFullPathName(), runError };
    }

    juce::String name() const { return output.toStandardOutput ? juce::String ("standard output") : output.file.getFileName(); }

private:
    const Output& output;
    std::optional<juce::TemporaryFile> temporary;
    standardstreams::LiveOutput* live = nullptr; // owned by the writer
    std::unique_ptr<juce::AudioFormatWriter> writer;
};
} // namespace

Result gateFile (const Settings& requested, const Input& input, const Output& output, const Context& context)
{
    if (! input.isLive && ! output.toStandardOutput &&
        (input.file == output.file || (output.file.exists() && input.file.getLinkedTarget() == output.file.getLinkedTarget())))
        throw Failure { "the output must not be the input file", usageError };

    juce::AudioFormatManager formats;
    registerFormats (formats);
    Result result;
    const auto source = input.isLive ? openLive (input) : openFile (formats, input, result);
    const auto& reader = source.reader;
    const auto encoding = outputEncodingFor (formats, output.extension, input.file, *reader);
    const auto length = source.length;
    const auto numChannels = static_cast<int> (reader->numChannels);

    auto settings = requested;
    if (settings.autoThreshold)
    {
        result.automatic = autothreshold::measure (*reader, length);
        settings.thresholdDb = result.automatic->thresholdDb;
    }

    HostedGate gate (settings, *reader, context);
    Destination destination (output, encoding, source);

    const auto blockSize = settings.blockSize;
    juce::AudioBuffer<float> buffer (gate.channels, blockSize), inputCopy (gate.channels, blockSize);
    result.timeline.emplace (reader->sampleRate);

    juce::int64 position = 0; // frames gated so far
    while (position < length)
    {
        if (context.interrupted != nullptr && context.interrupted->load())
            throw Failure { "interrupted; " + destination.name() + " was not written", interruptedExit };

        auto n = static_cast<int> (std::min<juce::int64> (blockSize, length - position));
        buffer.setSize (gate.channels, n, false, false, true);
        // A mono file read into a stereo buffer lands on both channels.
        if (! reader->read (&buffer, 0, n, position, true, true))
        {
            // Compressed audio that stops decoding (a damaged or cut-off MP3): what came
            // before is gated.
            if (position == 0)
                throw Failure { "cannot decode " + input.name + ": it is damaged from its start", runError };
            result.warning = input.name + " stops decoding after " + seconds (position, reader->sampleRate) +
                             " (damaged or cut off); gating the " + seconds (position, reader->sampleRate) + " before that";
            break;
        }
        const auto ended = framesInStream (source);
        if (ended)
        {
            n = static_cast<int> (juce::jlimit<juce::int64> (0, n, *ended - position));
            if (n == 0)
                break;
            buffer.setSize (gate.channels, n, true, false, true);
        }
        inputCopy.makeCopyOf (buffer, true);
        gate.process (buffer);

        // The file's own channels: a mono file's second, copied channel is not measured or written.
        const juce::AudioBuffer<float> fileInput (inputCopy.getArrayOfWritePointers(), numChannels, n);
        const juce::AudioBuffer<float> fileOutput (buffer.getArrayOfWritePointers(), numChannels, n);
        result.in.add (fileInput, n);
        result.out.add (fileOutput, n);
        result.timeline->add (fileInput, fileOutput, n);
        destination.write (fileOutput, n);
        position += n;
        context.progress (position, length);
    }

    checkStreamLength (source, input, position, result);
    destination.finish();
    result.timeline->finish();
    result.seconds = static_cast<double> (position) / reader->sampleRate;
    result.values = position * numChannels;
    return result;
}
} // namespace gatefile

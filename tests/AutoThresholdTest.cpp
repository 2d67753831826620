// velmarind-gate --threshold auto on speech from espeak-ng over noise floors we know:
// where it sets the threshold, and that the gate then closes in the pauses and passes
// the speech.

#include "AudioCompare.h"
#include "FileTests.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
using audiocompare::sameBits;
using filetests::Folder;
using filetests::gateTool;
using filetests::quoted;
using filetests::read;
using filetests::Run;
using filetests::runShell;
using filetests::write;

constexpr double rate = 48000.0;
constexpr double pauseSeconds = 1.5; // before, between and after the sentences

// Averages the squared samples over every channel and the range [start, start + length), then
// takes 10·log10 of that mean. For example, a constant 0.1 on one channel gives a mean square of
// 0.01, which is -20 dB. An all-zero range gives minus infinity.
float rmsDb (const juce::AudioBuffer<float>& audio, int start, int length)
{
    double sum = 0.0;
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = start; i < start + length; ++i)
            sum += static_cast<double> (audio.getSample (c, i)) * audio.getSample (c, i);
    // The sum is divided by samples times channels, so the level is the power averaged across
    // channels, not summed.
    return static_cast<float> (10.0 * std::log10 (sum / (static_cast<double> (length) * audio.getNumChannels())));
}

// Three sentences spoken by espeak-ng at 48 kHz, with pauses of silence around them.
juce::AudioBuffer<float> speech (const Folder& folder)
{
    // spoken.wav holds espeak-ng's own output. speech.wav is that output converted and padded by
    // sox below.
    const auto spoken = folder.file ("spoken.wav"), paused = folder.file ("speech.wav");
    EXPECT_EQ (runShell ("espeak-ng -w " + quoted (spoken) +
                         " 'Welcome back to the show. Today we talk about noise gates, and how they keep a quiet room quiet.'")
                   .exitCode,
               0);
    // sox converts to 48 kHz 32-bit float and lowers the level by 3 dB. It prepends pauseSeconds
    // of silence, and "repeat 2" plays that padded clip three times in all. The last pad adds
    // pauseSeconds after the final repeat, so every repeat has a pause before it and the file ends
    // in one.
    EXPECT_EQ (runShell ("sox " + quoted (spoken) + " -r 48000 -b 32 -e float " + quoted (paused) + " gain -3 pad " +
                         juce::String (pauseSeconds) + " 0 repeat 2 pad 0 " + juce::String (pauseSeconds))
                   .exitCode,
               0);
    return read (paused).audio;
}

// Three noise sources, so the detector is checked on sox's generator, on a seeded Gaussian and on
// a tonal hum rather than on hiss alone.
enum class Noise
{
    soxHiss,
    gaussianHiss,
    mainsHum
};

// A noise of exactly the given RMS level, as long as the speech.
juce::AudioBuffer<float> noise (Noise kind, float levelDb, int length, const Folder& folder)
{
    // Mono: the speech is also mixed into channel 0 only, further down.
    juce::AudioBuffer<float> audio (1, length);
    if (kind == Noise::soxHiss)
    {
        const auto file = folder.file ("hiss.wav");
        EXPECT_EQ (runShell ("sox -n -r 48000 -b 32 -e float -c 1 " + quoted (file) + " synth " +
                             juce::String (length / rate + 0.1) + " whitenoise gain -20")
                       .exitCode,
                   0);
        audio.copyFrom (0, 0, read (file).audio, 0, 0, length);
    }
    else
    {
        // A fixed seed gives the same noise on every run, so the measured floor and threshold are
        // repeatable.
        std::mt19937 random (5);
        std::normal_distribution<float> gaussian;
        for (int i = 0; i < length; ++i)
        {
            const auto t = i / rate;
            const auto pi2 = juce::MathConstants<double>::twoPi;
            // Hum is a 50 Hz sine plus its 150 Hz and 250 Hz harmonics at 0.3 and 0.1 of its
            // amplitude. Hiss is one Gaussian value per sample.
            audio.setSample (0, i,
                             kind == Noise::gaussianHiss
                                 ? gaussian (random)
                                 : static_cast<float> (std::sin (pi2 * 50.0 * t) + 0.3 * std::sin (pi2 * 150.0 * t) +
                                                       0.1 * std::sin (pi2 * 250.0 * t)));
        }
    }
    // Applies the target level minus the measured RMS as gain. A noise measured at -3 dB with a
    // target of -60 dB gets -57 dB, so its RMS lands on levelDb exactly, whatever the source.
    audio.applyGain (juce::Decibels::decibelsToGain (levelDb - rmsDb (audio, 0, length)));
    return audio;
}

// The two figures the tool prints in its summary line, parsed back so the tests can check them.
struct Choice
{
    float floorDb, thresholdDb;
};

// "  threshold: -52.0 dB, 7.8 dB above the noise floor of -59.8 dBFS RMS"
Choice printedChoice (const juce::String& summary)
{
    // Each value is read from the text right after its label, so -59.8 is read from "noise floor
    // of -59.8 dBFS RMS". A missing label leaves an empty string, which reads as 0.
    return { summary.fromFirstOccurrenceOf ("noise floor of ", false, false).getFloatValue(),
             summary.fromFirstOccurrenceOf ("threshold: ", false, false).getFloatValue() };
}

// out goes into the command as given, so callers quote it themselves. more is appended after
// --threshold auto.
Run gateAuto (const juce::File& in, const juce::String& out, const juce::String& more = {})
{
    return runShell (gateTool() + " " + quoted (in) + " " + out + " --threshold auto " + more);
}
} // namespace

TEST (AutoThreshold, SetsTheThresholdAboveTheNoiseFloorAndBelowTheSpeech)
{
    struct Case
    {
        const char* name;
        Noise noise;
        float floorDb;
        float highestMarginDb; // above the floor
    };
    // On Gaussian hiss the gate's detector reads some 10 dB above the RMS: the gate
    // only closes with the threshold 12 dB or more above it.
    const Case cases[] {
        { "hiss at -70 dBFS", Noise::soxHiss, -70.0f, 12.0f },
        { "hiss at -60 dBFS", Noise::soxHiss, -60.0f, 12.0f },
        { "hiss at -50 dBFS", Noise::soxHiss, -50.0f, 12.0f },
        { "mains hum at -55 dBFS", Noise::mainsHum, -55.0f, 12.0f },
        { "Gaussian hiss at -60 dBFS", Noise::gaussianHiss, -60.0f, 15.0f },
    };

    Folder folder;
    const auto voice = speech (folder);
    // pause is the sample count of one pause, 1.5 × 48000 = 72000.
    const auto length = voice.getNumSamples(), pause = static_cast<int> (pauseSeconds * rate);
    // The speech level is taken from the end of the first pause to the start of the last, so the
    // inner pauses are counted in it.
    const auto speechDb = rmsDb (voice, pause, length - 2 * pause);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto recording = noise (c.noise, c.floorDb, length, folder);
        // The speech is added on top of the noise, so the pauses carry the noise at exactly
        // c.floorDb.
        recording.addFrom (0, 0, voice, 0, 0, length);
        const auto in = folder.file ("recording.wav"), out = folder.file ("gated.wav");
        write (in, recording, rate, 32);

        // --plot is passed too, so plotting runs for every kind of noise.
        const auto run = gateAuto (in, quoted (out), "--plot " + quoted (folder.file ("plot.png")));
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto choice = printedChoice (run.output);
        std::cout << "  " << c.name << ": noise floor measured " << choice.floorDb << " dBFS, threshold " << choice.thresholdDb
                  << " dB\n";
        // The measured floor must land within 1.5 dB of the level the noise was made at.
        EXPECT_NEAR (choice.floorDb, c.floorDb, 1.5f) << run.output;
        // The threshold must sit at least 3 dB above the floor, at most the case's margin above
        // it, and more than 6 dB under the speech level.
        EXPECT_GE (choice.thresholdDb, c.floorDb + 3.0f) << run.output;
        EXPECT_LE (choice.thresholdDb, c.floorDb + c.highestMarginDb) << run.output;
        EXPECT_LT (choice.thresholdDb, speechDb - 6.0f) << run.output;

        // The gate closes in the first pause (once its 300 ms release is over) and
        // passes the speech.
        const auto gated = read (out).audio;
        // The window runs from 0.4 s to 1.4 s, that is samples 19200 to 67200. It lies inside the
        // first 1.5 s pause and starts after the release.
        const auto quietStart = static_cast<int> (0.4 * rate), quietLength = static_cast<int> (1.0 * rate);
        // In that window the gated output must be at least 15 dB quieter than the input.
        EXPECT_LT (rmsDb (gated, quietStart, quietLength), rmsDb (recording, quietStart, quietLength) - 15.0f);
        // Across the speech span the level must stay within 0.5 dB of the input.
        EXPECT_NEAR (rmsDb (gated, pause, length - 2 * pause), rmsDb (recording, pause, length - 2 * pause), 0.5f);
    }
}

TEST (AutoThreshold, PlotShowsTheNoiseFloorAndTheThreshold)
{
    Folder folder;
    const auto voice = speech (folder);
    auto recording = noise (Noise::soxHiss, -60.0f, voice.getNumSamples(), folder);
    recording.addFrom (0, 0, voice, 0, 0, voice.getNumSamples());
    const auto in = folder.file ("recording.wav"), plotFile = folder.file ("plot.png");
    write (in, recording, rate, 32);
    const auto run = gateAuto (in, quoted (folder.file ("gated.wav")), "--plot " + quoted (plotFile));
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto choice = printedChoice (run.output);

    // Dashed lines across the plot area (0 dBFS at y 56, -100 at y 536), in the
    // legend's colours.
    const auto plot = juce::ImageFileFormat::loadFrom (plotFile);
    ASSERT_TRUE (plot.isValid());
    const auto dashedShare = [&] (float db, juce::Colour colour)
    {
        // Maps dB to a pixel row: 0 dB to row 56 and -100 dB to row 536. For example, -60 dB gives
        // 56 + 288 = 344.
        const auto y = juce::roundToInt (56.0f - db / 100.0f * 480.0f);
        int matching = 0;
        // Scans the plot area from x 80 to width - 24, which is width - 104 columns. Each column
        // is checked on three rows so that rounding by a pixel still matches. The gaps in a dashed
        // line are why only a share above 0.2 is asked for.
        for (int x = 80; x < plot.getWidth() - 24; ++x)
            for (int dy = -1; dy <= 1; ++dy)
                matching += plot.getPixelAt (x, y + dy) == colour ? 1 : 0;
        return static_cast<double> (matching) / (plot.getWidth() - 104);
    };
    // The first colour is looked for along the floor's row, the second along the threshold's row.
    EXPECT_GT (dashedShare (choice.floorDb, juce::Colour (0xff2f8f4e)), 0.2);
    EXPECT_GT (dashedShare (choice.thresholdDb, juce::Colour (0xffc0282d)), 0.2);
}

TEST (AutoThreshold, LoudMusicWithoutAQuietPassageKeepsTheDefault)
{
    Folder folder;
    const auto music = folder.file ("music.wav");
    // 12 s of stereo 24-bit audio: two sawtooths a fifth apart with 3 Hz tremolo at 60 % depth.
    // The level swings but never drops to silence.
    ASSERT_EQ (
        runShell ("sox -n -r 48000 -c 2 -b 24 " + quoted (music) + " synth 12 sawtooth 110 sawtooth 165 tremolo 3 60 gain -6")
            .exitCode,
        0);
    const auto run = gateAuto (music, quoted (folder.file ("auto.wav")));
    ASSERT_EQ (run.exitCode, 0) << run.output;
    // The warning must be the first thing printed and must name the input by its file name.
    EXPECT_TRUE (run.output.startsWith ("velmarind-gate: warning: music.wav: it has no quiet passage")) << run.output;
    // The fallback threshold of -42.05 dB must appear both in the warning and in the summary line.
    EXPECT_TRUE (run.output.contains ("using the default threshold -42.05 dB")) << run.output;
    EXPECT_TRUE (run.output.contains ("threshold: -42.05 dB (the default: no noise floor found)")) << run.output;

    // A plain run with no --threshold option gives the default. sameBits then demands that the
    // auto fallback yields bit-identical samples.
    ASSERT_EQ (runShell (gateTool() + " " + quoted (music) + " " + quoted (folder.file ("default.wav")) + " --quiet").exitCode,
               0);
    EXPECT_TRUE (sameBits (read (folder.file ("auto.wav")).audio, read (folder.file ("default.wav")).audio));
}

TEST (AutoThreshold, EachFileOfABatchAndStandardInputGetTheirOwn)
{
    Folder folder;
    const auto voice = speech (folder);
    juce::StringArray inputs;
    // Two floors 20 dB apart, so one threshold shared across the batch could not pass both checks
    // below.
    for (const auto floorDb : { -70.0f, -50.0f })
    {
        auto recording = noise (Noise::soxHiss, floorDb, voice.getNumSamples(), folder);
        recording.addFrom (0, 0, voice, 0, 0, voice.getNumSamples());
        // The names are take70.wav and take50.wav, from the negated floor.
        const auto file = folder.file ("take" + juce::String (-static_cast<int> (floorDb)) + ".wav");
        write (file, recording, rate, 24);
        inputs.add (quoted (file));
    }
    const auto out = folder.file ("gated");
    ASSERT_TRUE (out.createDirectory());
    const auto batch = runShell (gateTool() + " --threshold auto --out-dir " + quoted (out) + " " + inputs.joinIntoString (" "));
    ASSERT_EQ (batch.exitCode, 0) << batch.output;

    // file  seconds  attenuated  noise floor  threshold  status
    for (const auto& [name, floorDb] : { std::pair { "take70.wav", -70.0f }, std::pair { "take50.wav", -50.0f } })
    {
        // Searching for a newline followed by the name finds the row that starts with that file,
        // then cuts it at the end of the line.
        const auto row = batch.output.fromFirstOccurrenceOf (juce::String ("\n") + name, false, false)
                             .upToFirstOccurrenceOf ("\n", false, false);
        // Tokens are split on spaces and the empty ones dropped, so column padding does not shift
        // the indexes.
        auto fields = juce::StringArray::fromTokens (row, " ", "");
        fields.removeEmptyStrings();
        SCOPED_TRACE (row);
        ASSERT_GE (fields.size(), 8);
        EXPECT_NEAR (fields[3].getFloatValue(), floorDb, 1.5f); // seconds, share, %, floor
        // fields[5] is the threshold, which must lie more than 3 dB above this file's own floor.
        EXPECT_GT (fields[5].getFloatValue(), floorDb + 3.0f);

        // Standard input, read twice, chooses the same and gives the same samples.
        const auto streamed = folder.file ("streamed.wav");
        // "- -" reads the WAV from standard input and writes the result to standard output.
        const auto run =
            runShell (gateTool() + " - - --threshold auto < " + quoted (folder.file (name)) + " > " + quoted (streamed));
        ASSERT_EQ (run.exitCode, 0) << run.output;
        // The batch threshold, formatted to one decimal plus " dB, " (for example "-52.0 dB, "),
        // must appear in the streamed run's summary.
        EXPECT_TRUE (run.output.contains (juce::String (fields[5].getFloatValue(), 1) + " dB, ")) << run.output;
        EXPECT_TRUE (sameBits (read (streamed).audio, read (out.getChildFile (name)).audio));
    }
}

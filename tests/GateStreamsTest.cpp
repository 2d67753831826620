// velmarind-gate in pipelines and on compressed recordings, with the tools people
// put around it: ffmpeg and sox from Debian, reading and writing the streams.

#include "AudioCompare.h"
#include "FileTests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace
{
using audiocompare::largestDifference;
using audiocompare::sameBits;
using filetests::firstFrames;
using filetests::Folder;
using filetests::gateTool;
using filetests::quoted;
using filetests::read;
using filetests::runShell;
using filetests::testAudio;
using filetests::write;

// Every Recording input has this many frames, and the tests on decoded outputs expect exactly this
// length back.
constexpr int testFrames = 96000; // 2 s at 48 kHz

// A script with GATE, IN and OUT standing for the tool and the files.
juce::String script (juce::String text, const juce::File& in, const juce::File& out)
{
    // Substitution runs in the order GATE, IN, OUT; the file paths go in quoted, so paths
    // containing spaces reach the shell as single words.
    return text.replace ("GATE", gateTool()).replace ("IN", quoted (in)).replace ("OUT", quoted (out));
}

// A 24-bit stereo recording and what the tool makes of it file to file.
struct Recording
{
    // folder is declared before the two files, so it is constructed first and is ready when
    // folder.file() names them.
    Folder folder;
    juce::File input = folder.file ("in.wav"), gated = folder.file ("gated.wav");

    // Writes 2 s of 24-bit stereo test audio at 48 kHz and gates it file to file once; gated is
    // then the reference that the stream tests compare against.
    Recording()
    {
        write (input, testAudio (2, 48000.0, testFrames), 48000.0, 24);
        const auto run = runShell (script ("GATE IN OUT --quiet", input, gated));
        EXPECT_EQ (run.exitCode, 0) << run.output;
    }
};

// The bytes of a file from `offset` on replaced by others that decode as nothing.
void damage (const juce::File& file, juce::int64 offset, int length)
{
    // Overwrites length bytes starting at offset, leaving the file size unchanged; on a failed
    // load or save, ASSERT_TRUE ends the function early.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    // The fixed seed 7 makes the damage identical on every run.
    juce::Random junk (7);
    for (int i = 0; i < length; ++i)
        bytes[static_cast<size_t> (offset + i)] = static_cast<char> (junk.nextInt (256));
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
}

// Where a WAV file's sample data starts.
juce::int64 dataStart (const juce::File& wav)
{
    juce::MemoryBlock bytes;
    wav.loadFileAsData (bytes);
    const auto* begin = static_cast<const char*> (bytes.getData());
    const auto* end = begin + bytes.getSize();
    const std::string id = "data";
    // The first "data" byte sequence anywhere in the file is taken as the chunk id.
    const auto* at = std::search (begin, end, id.begin(), id.end());
    // Adds 8 to skip the four-byte chunk id and the four-byte size after it; returns -1 when no
    // "data" bytes are found.
    return at == end ? -1 : (at - begin) + 8;
}

} // namespace

// Each pipeline must reproduce, bit for bit, the samples of the file-to-file run at 48 kHz, with
// no warning and with the summary still written to standard error.
TEST (GateStreams, PipelinesGiveTheSamplesOfTheFileRun)
{
    struct Case
    {
        const char* name;
        const char* pipeline;
        const char* output;
    };
    // ffmpeg writes streams with placeholder sizes (WAV and AIFF) and no length (FLAC).
    const Case cases[] {
        { "ffmpeg WAV in, WAV out to ffmpeg",
          "ffmpeg -v error -i IN -c:a pcm_s24le -f wav - | GATE - - | ffmpeg -v error -f wav -i - OUT", "out.flac" },
        { "sox WAV in, a file out", "sox IN -t wav - | GATE - OUT", "out.wav" },
        { "ffmpeg AIFF in", "ffmpeg -v error -i IN -c:a pcm_s24be -f aiff - | GATE - OUT", "out.wav" },
        { "ffmpeg FLAC in, FLAC out", "ffmpeg -v error -i IN -f flac - | GATE - - --format flac > OUT", "out.flac" },
        { "AIFF out", "GATE - - --format aiff < IN > OUT", "out.aiff" },
    };

    // One recording serves every case, and each output is deleted first so that a file left by an
    // earlier case cannot pass a later one.
    Recording recording;
    const auto expected = read (recording.gated);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto output = recording.folder.file (c.output);
        output.deleteFile();
        const auto run = runShell (script (c.pipeline, recording.input, output));
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_FALSE (run.output.contains ("velmarind-gate: warning")) << run.output;
        EXPECT_TRUE (run.output.contains ("gate attenuating")) << run.output; // the summary, on standard error
        const auto result = read (output);
        EXPECT_EQ (result.sampleRate, 48000.0);
        EXPECT_TRUE (sameBits (result.audio, expected.audio));
    }
}

// With standard error discarded, the file built from standard output must match the file-to-file
// result in size as well as samples, so no text can be mixed into the audio bytes.
TEST (GateStreams, StandardOutputCarriesOnlyTheAudio)
{
    Recording recording;
    const auto output = recording.folder.file ("out.wav");
    const auto run = runShell (script ("GATE IN - > OUT 2>/dev/null", recording.input, output));
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (output.getSize(), recording.gated.getSize());
    EXPECT_TRUE (sameBits (read (output).audio, read (recording.gated).audio));
}

TEST (GateStreams, AClosedPipeDownstreamEndsTheRunWithExit1)
{
    // Longer than a pipe holds (1 MiB), so that the tool is still writing when head is gone.
    Folder folder;
    // 30 s of 24-bit stereo is 30 × 48000 × 6 = 8,640,000 bytes, well beyond what the pipe can
    // buffer once head has read its 1000 bytes.
    const auto input = folder.file ("long.wav");
    write (input, testAudio (2, 48000.0, 30 * 48000), 48000.0, 24);
    const auto started = juce::Time::getMillisecondCounterHiRes();
    // PIPESTATUS[0] makes the shell exit with the tool's status rather than head's; the text has
    // no OUT, so passing input twice changes nothing.
    const auto run = runShell (script ("GATE IN - | head -c 1000 > /dev/null; exit ${PIPESTATUS[0]}", input, input));
    EXPECT_EQ (run.exitCode, 1) << run.output;
    EXPECT_EQ (run.output.trim(), "velmarind-gate: error: standard output was closed before the whole result was written "
                                  "(the program reading it ended early)");
    // The tool must notice the closed pipe and stop, taking well under the 30 s of audio it was
    // given.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 30000.0);
}

TEST (GateStreams, BadStreamsGetAClearErrorOrAreGatedAsFarAsTheyHold)
{
    Recording recording;
    const auto junk = recording.folder.file ("junk.bin");
    {
        // 50000 bytes from a fixed seed, so the "not audio" input is the same on every run.
        juce::MemoryBlock bytes (50000);
        juce::Random random (11);
        for (size_t i = 0; i < bytes.getSize(); ++i)
            bytes[i] = static_cast<char> (random.nextInt (256));
        ASSERT_TRUE (junk.replaceWithData (bytes.getData(), bytes.getSize()));
    }

    struct Case
    {
        const char* name;
        juce::String pipeline;
        int exitCode;
        juce::String message;
    };
    // A frame of 24-bit stereo is 2 × 3 = 6 bytes, so cutAt lies 30000 × 6 = 180000 bytes past the
    // start of the sample data, leaving 0.625 s of the 2 s the header promises.
    const auto frameBytes = 6, framesKept = 30000;
    const auto cutAt = dataStart (recording.input) + framesKept * frameBytes;
    const Case cases[] {
        { "empty standard input", "GATE - OUT < /dev/null", 1, "velmarind-gate: error: cannot read standard input: it is empty" },
        { "not audio", "GATE - OUT < '" + junk.getFullPathName() + "'", 1,
          "velmarind-gate: error: cannot read standard input: not a WAV, AIFF, FLAC, Ogg Vorbis or MP3 recording" },
        { "a stream cut short", "head -c " + juce::String (cutAt) + " IN | GATE - OUT --quiet", 0,
          "velmarind-gate: warning: standard input holds " + juce::String (framesKept / 48000.0, 2) +
              " s of audio but its header promises 2.00 s; gating the " + juce::String (framesKept / 48000.0, 2) +
              " s it holds" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto output = recording.folder.file ("out.wav");
        output.deleteFile();
        const auto run = runShell (script (c.pipeline, recording.input, output));
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        EXPECT_EQ (run.output.trim(), c.message);
        // Only the case that exits with 0 may leave an output file behind.
        EXPECT_EQ (output.existsAsFile(), c.exitCode == 0);
    }
    // The out.wav read here is the one left by the last case, the stream cut short, so its samples
    // must equal the first 30000 frames of the full file-to-file result.
    EXPECT_TRUE (
        sameBits (read (recording.folder.file ("out.wav")).audio, firstFrames (read (recording.gated).audio, framesKept)));
}

TEST (GateStreams, OggVorbisAndMp3GateAsFfmpegDecodesThem)
{
    Recording recording;
    struct Case
    {
        const char* name;
        const char* encode;
        const char* file;
        float decoderDifference; // between JUCE's decoding and ffmpeg's, at most
    };
    // JUCE decodes Ogg Vorbis with libvorbis and MP3 with its own decoder (here without
    // the encoder's delay and padding, as ffmpeg does). On Vorbis and MPEG-1 MP3 the
    // two decoders differ by rounding only; on MPEG-2 (22.05 kHz) MP3 they decode some
    // frames differently (here 13 of 77, by up to 0.07), each as near the source.
    const Case cases[] {
        { "Ogg Vorbis from sox", "sox IN OUT", "in.ogg", 1.0e-5f },
        { "Ogg Vorbis from ffmpeg", "ffmpeg -v error -i IN -c:a libvorbis -q:a 4 OUT", "in-ffmpeg.ogg", 1.0e-5f },
        { "MP3 from ffmpeg (LAME)", "ffmpeg -v error -i IN -c:a libmp3lame -b:a 192k OUT", "in.mp3", 1.0e-5f },
        { "mono MPEG-2 MP3 at 22.05 kHz", "ffmpeg -v error -i IN -ac 1 -ar 22050 -c:a libmp3lame -b:a 64k OUT", "in-mono.mp3",
          0.1f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto& folder = recording.folder;
        const auto compressed = folder.file (c.file);
        // Each case encodes the recording into its own compressed file, then ffmpeg decodes it to
        // 32-bit float WAV as the reference decoding.
        ASSERT_EQ (runShell (script (c.encode, recording.input, compressed)).exitCode, 0);
        const auto decoded = folder.file ("decoded.wav");
        ASSERT_EQ (runShell (script ("ffmpeg -v error -y -i IN -c:a pcm_f32le OUT", compressed, decoded)).exitCode, 0);

        const auto gated = folder.file ("gated-compressed.wav"), reference = folder.file ("gated-decoded.wav");
        // Three runs per case: gated from the compressed file, ungated from it with --off (which
        // exposes the tool's own decoding), and gated from ffmpeg's decoding.
        const auto run = runShell (script ("GATE IN OUT --quiet", compressed, gated));
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.isEmpty()) << run.output;
        const auto ungated = folder.file ("ungated.wav");
        ASSERT_EQ (runShell (script ("GATE IN OUT --quiet --off", compressed, ungated)).exitCode, 0);
        ASSERT_EQ (runShell (script ("GATE IN OUT --quiet", decoded, reference)).exitCode, 0);

        const auto ours = read (gated), theirs = read (reference);
        EXPECT_EQ (ours.sampleRate, theirs.sampleRate);
        // Output from a compressed input is expected to be written as 32-bit.
        EXPECT_EQ (ours.bits, 32u);
        ASSERT_EQ (ours.audio.getNumChannels(), theirs.audio.getNumChannels());
        ASSERT_EQ (ours.audio.getNumSamples(), theirs.audio.getNumSamples());
        // The decoders' disagreement is measured without gating; gating may then add no more than
        // 1e-5 on top of it.
        const auto decoderDifference = largestDifference (read (ungated).audio, read (decoded).audio);
        EXPECT_LT (decoderDifference, c.decoderDifference);
        EXPECT_LE (largestDifference (ours.audio, theirs.audio), decoderDifference + 1.0e-5f);
    }
}

TEST (GateStreams, AnMp3DamagedMidwayIsGatedAsFarAsItDecodes)
{
    Recording recording;
    const auto mp3 = recording.folder.file ("in.mp3"), intact = recording.folder.file ("intact.wav"),
               result = recording.folder.file ("damaged.wav");
    ASSERT_EQ (runShell (script ("ffmpeg -v error -i IN -c:a libmp3lame -b:a 128k OUT", recording.input, mp3)).exitCode, 0);
    ASSERT_EQ (runShell (script ("GATE IN OUT --quiet", mp3, intact)).exitCode, 0);
    // Damage begins halfway through the file's bytes; 1500 bytes are overwritten there.
    const auto damagedFrom = mp3.getSize() / 2; // about 1 s in
    damage (mp3, damagedFrom, 1500);

    const auto run = runShell (script ("GATE IN OUT --quiet", mp3, result));
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto whole = read (intact).audio, held = read (result).audio;
    // The damaged file may decode to fewer samples than the intact one; when it does, the tool
    // must report where it stopped decoding.
    EXPECT_LE (held.getNumSamples(), whole.getNumSamples());
    if (held.getNumSamples() < whole.getNumSamples())
    {
        EXPECT_TRUE (run.output.contains ("stops decoding after")) << run.output;
    }
    // Up to the damaged frame, every sample is the intact file's.
    const auto beforeDamage = 40000;
    ASSERT_GE (held.getNumSamples(), beforeDamage);
    EXPECT_TRUE (sameBits (firstFrames (held, beforeDamage), firstFrames (whole, beforeDamage)));
}

TEST (GateStreams, OutputFormatFollowsTheExtension)
{
    Recording recording;
    const auto& folder = recording.folder;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    // Asking for an .mp3 output must fail with exit code 2, create no file and finish within 5 s.
    const auto refused = runShell (script ("GATE IN OUT", recording.input, folder.file ("out.mp3")));
    EXPECT_EQ (refused.exitCode, 2);
    EXPECT_EQ (refused.output.trim(),
               "velmarind-gate: error: cannot write .mp3 files (name the output .wav, .aiff, .flac or .ogg)");
    EXPECT_FALSE (folder.file ("out.mp3").exists());
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 5000.0); // refused before any work

    const auto ogg = folder.file ("out.ogg");
    // An .ogg name yields an Ogg Vorbis file that decodes back to 48 kHz and to the full
    // testFrames length.
    ASSERT_EQ (runShell (script ("GATE IN OUT --quiet", recording.input, ogg)).exitCode, 0);
    const auto decoded = read (ogg);
    EXPECT_TRUE (decoded.format.containsIgnoreCase ("ogg"));
    EXPECT_EQ (decoded.sampleRate, 48000.0);
    EXPECT_EQ (decoded.audio.getNumSamples(), testFrames);
}

TEST (GateStreams, ABatchWritesAnMp3sResultAsFlac)
{
    Recording recording;
    const auto& folder = recording.folder;
    const auto out = folder.file ("results");
    ASSERT_TRUE (out.createDirectory());
    ASSERT_EQ (
        runShell (script ("ffmpeg -v error -i IN -c:a libmp3lame OUT", recording.input, folder.file ("talk.mp3"))).exitCode, 0);
    ASSERT_EQ (runShell (script ("sox IN OUT", recording.input, folder.file ("talk.ogg"))).exitCode, 0);

    // In a batch, the MP3 input's result is written as 24-bit FLAC under the same base name, the
    // Ogg input stays Ogg, and no .mp3 appears in the output folder.
    const auto run = runShell (gateTool() + " --out-dir " + quoted (out) + " " + quoted (folder.file ("talk.mp3")) + " " +
                               quoted (folder.file ("talk.ogg")));
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("ok, written as FLAC, talk.flac")) << run.output;
    const auto flac = read (out.getChildFile ("talk.flac"));
    EXPECT_TRUE (flac.format.containsIgnoreCase ("flac"));
    EXPECT_EQ (flac.bits, 24u);
    EXPECT_EQ (flac.audio.getNumSamples(), testFrames);
    EXPECT_TRUE (read (out.getChildFile ("talk.ogg")).format.containsIgnoreCase ("ogg"));
    EXPECT_FALSE (out.getChildFile ("talk.mp3").exists());

    // Two inputs whose results would share a name are refused before any work.
    ASSERT_EQ (runShell (script ("cp IN OUT", folder.file ("results/talk.flac"), folder.file ("talk.flac"))).exitCode, 0);
    // talk.mp3 and the copied talk.flac would both produce results/talk.flac, so the batch must
    // stop with exit code 2 and name the clash.
    const auto clash = runShell (gateTool() + " --out-dir " + quoted (out) + " " + quoted (folder.file ("talk.mp3")) + " " +
                                 quoted (folder.file ("talk.flac")));
    EXPECT_EQ (clash.exitCode, 2);
    EXPECT_TRUE (clash.output.contains ("would both have their result in")) << clash.output;
}

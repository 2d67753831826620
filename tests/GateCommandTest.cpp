// velmarind-gate end to end: the built tool, the built bundle, real audio files.

#include "AudioCompare.h"
#include "FileTests.h"
#include "PluginProcessor.h"
#include "TestSignals.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

namespace
{
using audiocompare::largestDifference;
using audiocompare::sameBits;
using filetests::Decoded;
using filetests::Folder;
using filetests::read;
using filetests::Run;
using filetests::runCommand;
using filetests::testAudio;
using filetests::write;

// Takes the arguments by value, so putting the tool's own path in front as the program to run
// leaves the caller's array as it was; every run of the tool in this file that needs no extra
// environment goes through here.
Run runTool (juce::StringArray args)
{
    args.insert (0, VELMARIND_GATE_TOOL);
    return runCommand (args);
}

// What the processor itself makes of the audio in 512-sample blocks, as a host would run it.
juce::AudioBuffer<float> processedDirectly (juce::AudioBuffer<float> audio, double sampleRate, float thresholdDb, bool on)
{
    // A fresh processor per call, so no state from an earlier case carries over into the expected
    // result.
    VelmarindAudioProcessor processor;
    // Mono or stereo on both input and output, to match the file; the three-channel file is only
    // ever given to the tool, never to this function.
    const auto set = audio.getNumChannels() == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    processor.setBusesLayout ({ { set }, { set } });
    // The state is set from a blob holding the threshold in dB and then 1 or 0 for the gate being
    // on, written with JUCE's float writer in that order, so the processor starts from the same
    // settings the tool's flags give it.
    juce::MemoryOutputStream blob;
    blob.writeFloat (thresholdDb);
    blob.writeFloat (on ? 1.0f : 0.0f);
    processor.setStateInformation (blob.getData(), static_cast<int> (blob.getDataSize()));
    // 512 is the largest block the loop below hands over, so it is passed as the maximum block
    // size.
    processor.prepareToPlay (sampleRate, 512);
    juce::MidiBuffer midi;
    for (int start = 0; start < audio.getNumSamples(); start += 512)
    {
        // The last block is usually shorter: for 40000 samples there are 78 full blocks covering
        // 39936 samples, then one of 64.
        const auto n = std::min (512, audio.getNumSamples() - start);
        // The block borrows the audio's own channel pointers from sample start on, without
        // copying, so processBlock writes its result straight into the audio, which is why the
        // audio is taken by value and then returned.
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, n);
        processor.processBlock (block, midi);
    }
    return audio;
}

} // namespace

TEST (GateCommand, GatesFilesAsTheProcessorDoesInAHost)
{
    struct Case
    {
        const char* name;
        const char* file;
        int channels;
        double rate;
        int bits;
        juce::StringArray flags;
        float thresholdDb;
        bool on;
        bool bitExact;
    };
    // Float WAV is compared bit for bit; integer formats are compared within a tolerance because
    // the tool's output is rounded to the format's step. Bypass expects the same audio as a gate
    // that is off.
    const Case cases[] {
        { "default gate, stereo float WAV", "in.wav", 2, 48000.0, 32, {}, -42.05f, true, true },
        { "a threshold given", "in.wav", 2, 44100.0, 32, { "--threshold", "-20" }, -20.0f, true, true },
        { "mono float WAV", "in.wav", 1, 96000.0, 32, {}, -42.05f, true, true },
        { "gate off passes audio untouched", "in.wav", 2, 48000.0, 32, { "--off" }, -42.05f, false, true },
        { "Bypass passes audio untouched", "in.wav", 2, 48000.0, 32, { "--bypass" }, -42.05f, false, true },
        { "24-bit WAV", "in.wav", 2, 48000.0, 24, { "--threshold", "-30" }, -30.0f, true, false },
        { "16-bit FLAC", "in.flac", 1, 44100.0, 16, {}, -42.05f, true, false },
        { "24-bit AIFF", "in.aiff", 2, 48000.0, 24, {}, -42.05f, true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Folder folder;
        const auto input = folder.file (c.file);
        // The output takes the input's extension, so the tool writes the same format it reads; the
        // format, rate and bit depth checks below depend on that.
        const auto output = folder.file (juce::String ("out") + input.getFileExtension());
        // 40000 frames, a little under one second at 44.1 kHz and less at the higher rates.
        write (input, testAudio (c.channels, c.rate, 40000), c.rate, c.bits);
        // The expected result starts from the audio as read back from the file, already rounded to
        // 16 or 24 bits, not from the generated floats, so both sides gate the same samples.
        const auto original = read (input);

        auto args = juce::StringArray { input.getFullPathName(), output.getFullPathName(), "--quiet" };
        args.addArray (c.flags);
        const auto run = runTool (args);
        ASSERT_EQ (run.exitCode, 0) << run.output;

        const auto result = read (output);
        EXPECT_EQ (result.format, original.format);
        EXPECT_EQ (result.sampleRate, c.rate);
        EXPECT_EQ (result.bits, original.bits);
        ASSERT_EQ (result.audio.getNumChannels(), c.channels);
        ASSERT_EQ (result.audio.getNumSamples(), 40000);

        const auto expected = processedDirectly (original.audio, c.rate, c.thresholdDb, c.on);
        if (c.bitExact)
        {
            EXPECT_TRUE (sameBits (result.audio, expected));
        }
        else
        {
            // Two steps of the integer format, each 1/2^(bits-1): for 24 bits that is 1/2^22, for
            // 16 bits 1/16384.
            EXPECT_LE (largestDifference (result.audio, expected), 1.0f / static_cast<float> (1 << (c.bits - 2)));
        }
        if (c.on)
        {
            // With the gate on, the quiet hiss between notes is attenuated, so channel 0's RMS
            // over all 40000 samples has to fall; with it off nothing is asserted here beyond the
            // match above.
            EXPECT_LT (result.audio.getRMSLevel (0, 0, 40000), original.audio.getRMSLevel (0, 0, 40000));
        }
    }
}

TEST (GateCommand, PrintsASummaryAndAnswersHelpAndVersion)
{
    Folder folder;
    // The tool writes its own demo recording, whose length the summary below reports as 8.00 s.
    ASSERT_EQ (runTool ({ "--make-demo", folder.path ("demo.wav") }).exitCode, 0);
    const auto run = runTool ({ folder.path ("demo.wav"), folder.path ("gated.wav") });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("8.00 s")) << run.output;
    EXPECT_TRUE (run.output.contains ("in:  peak")) << run.output;
    EXPECT_TRUE (run.output.contains ("gate attenuating by more than 6 dB")) << run.output;
    // ChildProcess reads the tool's output through a pipe, so the tool is not on a terminal and
    // must leave out its progress bar.
    EXPECT_FALSE (run.output.contains ("[#")) << "no progress bar when not on a terminal";

    EXPECT_EQ (runTool ({ "--version" }).output.trim(), "velmarind-gate 1.0.1");
    const auto help = runTool ({ "--help" });
    EXPECT_EQ (help.exitCode, 0);
    EXPECT_TRUE (help.output.contains ("usage: velmarind-gate INPUT OUTPUT"));
}

TEST (GateCommand, RefusesBadInputWithoutTouchingTheOutput)
{
    Folder folder;
    // A valid stereo input shared by most cases, so each case fails for one reason only.
    write (folder.file ("stereo.wav"), testAudio (2, 48000.0, 4800), 48000.0, 32);
    write (folder.file ("three.wav"), testAudio (3, 48000.0, 4800), 48000.0, 32);
    folder.file ("text.wav").replaceWithText ("this is not audio");
    const auto stereo = folder.path ("stereo.wav");

    struct Case
    {
        const char* name;
        juce::StringArray args;
        int exitCode;
        const char* message;
    };
    const Case cases[] {
        { "missing input", { folder.path ("nothing.wav") }, 1, "no such file" },
        { "not an audio file", { folder.path ("text.wav") }, 1, "not a WAV, AIFF, FLAC, Ogg Vorbis or MP3 recording" },
        { "three channels", { folder.path ("three.wav") }, 1, "only mono and stereo" },
        { "output is the input", { stereo, stereo }, 2, "must not be the input" },
        { "missing plug-in", { stereo, "--plugin", folder.path ("none.vst3") }, 1, "no plug-in bundle" },
#ifdef VELMARIND_FOREIGN_CLAP
        { "another maker's CLAP plug-in",
          { stereo, "--plugin", VELMARIND_FOREIGN_CLAP },
          1,
          "is not the Velmarind Noisegate's CLAP file" },
#endif
        { "threshold not a number", { stereo, "--threshold", "loud" }, 2, "is neither auto nor a number of dB" },
        { "threshold out of range", { stereo, "--threshold", "12" }, 2, "is neither auto nor a number of dB" },
        { "block size not a number", { stereo, "--block", "0.5" }, 2, "whole number" },
        { "unknown option", { stereo, "--louder" }, 2, "unknown option" },
        { "unwritable format", { stereo, "--quiet" }, 2, "cannot write .txt files" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Only the unwritable-format case gets a .txt output; every other case writes to a .wav
        // that holds text beforehand.
        const auto output = folder.file (juce::String (c.name) == "unwritable format" ? "result.txt" : "result.wav");
        // The output is filled beforehand so the check below shows the tool never opened it for
        // writing when it refused.
        output.replaceWithText ("precious");
        auto args = c.args;
        // The output path goes in as the second argument unless the case already gives one there;
        // the output-is-the-input case passes the same .wav twice, while cases whose second word
        // is an option get it inserted.
        if (args.size() == 1 || ! args[1].endsWith (".wav"))
            args.insert (1, output.getFullPathName());

        const auto run = runTool (args);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        EXPECT_TRUE (run.output.startsWith ("velmarind-gate: error: ")) << run.output;
        EXPECT_TRUE (run.output.contains (c.message)) << run.output;
        // The trimmed output holding no newline means the refusal is exactly one line.
        EXPECT_EQ (run.output.trim().indexOfChar ('\n'), -1) << "one line: " << run.output;
        EXPECT_EQ (output.loadFileAsString(), "precious");
        // No temporary file matching *.tmp* may be left in the folder, so a refusal must also
        // clean up anything it started.
        EXPECT_EQ (folder.file ("").findChildFiles (juce::File::findFiles, false, "*.tmp*").size(), 0);
    }
}

// The LV2 edition through JUCE's LV2 hosting gives the same files as the VST3. The
// runs have a home of their own, so no installed copy of the plug-in is picked up.
TEST (GateCommand, Lv2EditionGatesFilesExactlyAsTheVst3)
{
    struct Case
    {
        const char* name;
        const char* file;
        int channels;
        double rate;
        int bits;
        juce::StringArray flags;
    };
    const Case cases[] {
        { "default gate, stereo float WAV", "in.wav", 2, 48000.0, 32, {} },
        { "mono at 96 kHz, odd blocks", "in.wav", 1, 96000.0, 32, { "--block", "7" } },
        { "a threshold at 44.1 kHz", "in.wav", 2, 44100.0, 32, { "--threshold", "-20" } },
        { "gate off", "in.wav", 2, 48000.0, 32, { "--off" } },
        { "Bypass", "in.wav", 2, 48000.0, 32, { "--bypass" } },
        { "24-bit AIFF", "in.aiff", 2, 48000.0, 24, { "--threshold", "-60", "--block", "4096" } },
    };

    // One empty home folder serves every case; pointing HOME at it gives the LV2 search nothing
    // under the user's folders.
    Folder home;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Folder folder;
        const auto input = folder.file (c.file);
        write (input, testAudio (c.channels, c.rate, 40000), c.rate, c.bits);

        juce::StringArray outputs;
        // Each case is run twice with the same input and flags, once per bundle, and the two
        // outputs are compared.
        for (const auto* bundle : { VELMARIND_VST3_BUNDLE, VELMARIND_LV2_BUNDLE })
        {
            // The output is named after the bundle's extension without its dot and the input's
            // extension, so a VST3 bundle with a .wav input gives vst3.wav and the two runs never
            // share a file.
            const auto output = folder.file (juce::File (bundle).getFileExtension().substring (1) + input.getFileExtension());
            // env runs the tool with HOME replaced, leaving the rest of the environment as it is.
            auto args = juce::StringArray { "env",
                                            "HOME=" + home.path (""),
                                            VELMARIND_GATE_TOOL,
                                            input.getFullPathName(),
                                            output.getFullPathName(),
                                            "--quiet",
                                            "--plugin",
                                            bundle };
            args.addArray (c.flags);
            const auto run = runCommand (args);
            ASSERT_EQ (run.exitCode, 0) << run.output;
            EXPECT_EQ (run.output, "") << "nothing on stdout or stderr with --quiet";
            outputs.add (output.getFullPathName());
        }
        // The two files must match byte for byte, headers included, not just within a tolerance.
        EXPECT_TRUE (juce::File (outputs[0]).hasIdenticalContentTo (juce::File (outputs[1])));
        EXPECT_EQ (read (juce::File (outputs[1])).audio.getNumChannels(), c.channels);
    }
}

// An LV2 host runs the first copy of a plug-in it finds in its standard folders; the
// tool says so rather than silently running another copy than the one asked for.
TEST (GateCommand, RefusesAnLv2BundleThatAnInstalledCopyWouldShadow)
{
    Folder home, folder;
    // The installed copy goes into .lv2 under the test's home, with the same folder name as the
    // built bundle, so an LV2 host would find it first.
    const auto installed = home.file (".lv2").getChildFile (juce::File (VELMARIND_LV2_BUNDLE).getFileName());
    ASSERT_TRUE (juce::File (VELMARIND_LV2_BUNDLE).copyDirectoryTo (installed));
    write (folder.file ("in.wav"), testAudio (2, 48000.0, 4800), 48000.0, 32);

    // Asking for the built bundle while the copy shadows it must fail before any output exists.
    const auto run = runCommand ({ "env", "HOME=" + home.path (""), VELMARIND_GATE_TOOL, folder.path ("in.wav"),
                                   folder.path ("out.wav"), "--plugin", VELMARIND_LV2_BUNDLE });
    EXPECT_EQ (run.exitCode, 1) << run.output;
    EXPECT_TRUE (run.output.contains ("another copy of this LV2 plug-in is installed at " + installed.getFullPathName()))
        << run.output;
    EXPECT_FALSE (folder.file ("out.wav").exists());

    // Naming the installed copy itself is accepted, because that copy is the one an LV2 host would
    // run anyway.
    const auto fromInstalled = runCommand ({ "env", "HOME=" + home.path (""), VELMARIND_GATE_TOOL, folder.path ("in.wav"),
                                             folder.path ("out.wav"), "--quiet", "--plugin", installed.getFullPathName() });
    EXPECT_EQ (fromInstalled.exitCode, 0) << fromInstalled.output;
}

namespace
{
juce::StringArray filesIn (const juce::File& folder)
{
    // Names only, not paths, sorted with case-sensitive order so lists can be compared whatever
    // order the file system lists them in.
    juce::StringArray names;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
        names.add (file.getFileName());
    names.sort (false);
    return names;
}

// Inputs of every kind the tool takes, each with its own file name.
juce::Array<juce::File> writeBatchInputs (const Folder& folder)
{
    struct Input
    {
        const char* name;
        int channels;
        double rate;
        int bits;
    };
    // Five inputs covering WAV, FLAC and AIFF, mono and stereo, three rates and three bit depths,
    // with distinct names so they never collide in one output folder.
    const Input inputs[] { { "one.wav", 2, 48000.0, 32 },
                           { "two.flac", 1, 44100.0, 16 },
                           { "three.aiff", 2, 48000.0, 24 },
                           { "four.wav", 1, 96000.0, 32 },
                           { "five.wav", 2, 44100.0, 16 } };
    juce::Array<juce::File> files;
    for (const auto& input : inputs)
    {
        files.add (folder.file (input.name));
        // 30000 frames each, kept short because the batch tests run the tool many times over these
        // files.
        write (files.getLast(), testAudio (input.channels, input.rate, 30000), input.rate, input.bits);
    }
    return files;
}
} // namespace

// A batch writes, file for file, exactly what one run per file writes, whatever the
// number of jobs.
TEST (GateCommandBatch, OutputsMatchSingleRunsAtAnyNumberOfJobs)
{
    Folder inputs, single;
    const auto files = writeBatchInputs (inputs);
    // Single runs give the reference each batch output must equal, using the same threshold as the
    // batch.
    for (const auto& file : files)
        ASSERT_EQ (
            runTool ({ file.getFullPathName(), single.path (file.getFileName()), "--threshold", "-30", "--quiet" }).exitCode, 0);

    for (const auto* jobs : { "1", "2", "4" })
    {
        SCOPED_TRACE (jobs);
        Folder batch;
        // --plots makes the tool write a .png next to each result, checked below.
        auto args = juce::StringArray { "--out-dir", batch.path (""), "--jobs", jobs, "--threshold", "-30", "--plots" };
        for (const auto& file : files)
            args.add (file.getFullPathName());
        const auto run = runTool (args);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.contains ("three.aiff")) << "a summary table names each file:\n" << run.output;

        for (const auto& file : files)
        {
            EXPECT_TRUE (batch.file (file.getFileName()).hasIdenticalContentTo (single.file (file.getFileName())))
                << file.getFileName();
            EXPECT_TRUE (batch.file (file.getFileName() + ".png").existsAsFile()) << file.getFileName();
        }
        // Exactly one result and one plot per input: five inputs give ten files and nothing else,
        // such as a leftover temporary file.
        EXPECT_EQ (filesIn (batch.file ("")).size(), 2 * files.size()) << filesIn (batch.file ("")).joinIntoString (" ");
    }
}

// A file that fails costs only itself: the others are written, the failure is named
// on one line, and the exit code says something failed.
TEST (GateCommandBatch, AFailingFileCostsOnlyItself)
{
    Folder inputs, batch;
    auto files = writeBatchInputs (inputs);
    inputs.file ("broken.wav").replaceWithText ("not audio at all");
    // The unreadable file sits in the middle of the list, so files both before and after it must
    // still be written.
    files.insert (2, inputs.file ("broken.wav"));
    auto args = juce::StringArray { "--out-dir", batch.path (""), "--jobs", "2", "--quiet" };
    for (const auto& file : files)
        args.add (file.getFullPathName());

    const auto run = runTool (args);
    EXPECT_EQ (run.exitCode, 1) << run.output;
    // The whole output, with --quiet, is the one error line naming the broken file, its path and
    // the reason.
    EXPECT_EQ (run.output.trim(), "velmarind-gate: error: broken.wav: cannot read " + inputs.path ("broken.wav") +
                                      ": not a WAV, AIFF, FLAC, Ogg Vorbis or MP3 recording");
    // All five good results are present and no file exists for the broken input.
    EXPECT_EQ (filesIn (batch.file ("")), (juce::StringArray { "five.wav", "four.wav", "one.wav", "three.aiff", "two.flac" }));

    // A result that would land on its own input fails alone, too.
    const auto overwriting = runTool ({ "--out-dir", inputs.path (""), "--quiet", files[0].getFullPathName() });
    EXPECT_EQ (overwriting.exitCode, 1);
    EXPECT_TRUE (overwriting.output.contains ("would overwrite an input")) << overwriting.output;
}

// What cannot work is refused before any file is gated.
TEST (GateCommandBatch, RefusesWhatCannotWorkBeforeGatingAnything)
{
    Folder inputs, batch;
    // Two folders each holding a take.wav, so two inputs would map to the same result name in one
    // output folder.
    inputs.file ("a").createDirectory();
    inputs.file ("b").createDirectory();
    write (inputs.file ("a").getChildFile ("take.wav"), testAudio (1, 48000.0, 4800), 48000.0, 32);
    write (inputs.file ("b").getChildFile ("take.wav"), testAudio (1, 48000.0, 4800), 48000.0, 32);
    write (inputs.file ("other.wav"), testAudio (1, 48000.0, 4800), 48000.0, 32);
    inputs.file ("plain-file").replaceWithText ("x");

    struct Case
    {
        const char* name;
        juce::String outDir;
        juce::StringArray inputNames;
        int exitCode;
        juce::String message;
    };
    const Case cases[] {
        { "two inputs with one name",
          batch.path (""),
          { "other.wav", "a/take.wav", "b/take.wav" },
          2,
          "two inputs, " + inputs.path ("a/take.wav") + " and " + inputs.path ("b/take.wav") +
              ", would both have their result in " + batch.path ("take.wav") },
        { "no such output folder",
          batch.path ("missing"),
          { "other.wav" },
          1,
          "the output folder " + batch.path ("missing") + " does not exist" },
        { "output folder is a file",
          inputs.path ("plain-file"),
          { "other.wav" },
          1,
          "the output folder " + inputs.path ("plain-file") + " is a file" },
        { "no inputs", batch.path (""), {}, 2, "expected the INPUT files" },
    };
    // Each case runs the tool with --out-dir and its inputs and expects a one-line refusal.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto args = juce::StringArray { "--out-dir", c.outDir };
        for (const auto& name : c.inputNames)
            args.add (inputs.path (name));
        const auto run = runTool (args);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.output;
        // The message must open the output, straight after the error prefix, not just appear
        // somewhere in it.
        EXPECT_TRUE (run.output.startsWith ("velmarind-gate: error: " + c.message)) << run.output;
        EXPECT_EQ (run.output.trim().indexOfChar ('\n'), -1) << run.output;
        // The batch folder stays empty, so nothing was gated before the refusal.
        EXPECT_TRUE (filesIn (batch.file ("")).isEmpty());
    }
}

// Ctrl-C stops every job; nothing half-written is left behind, and what was finished
// before it is complete.
TEST (GateCommandBatch, InterruptedBatchLeavesNoPartialFile)
{
    Folder inputs, batch, single;
    // The tool's own path comes first because the array becomes argv, whose first element
    // posix_spawn also uses as the program path.
    juce::StringArray args { VELMARIND_GATE_TOOL, "--out-dir", batch.path (""), "--jobs", "2", "--quiet" };
    for (int i = 0; i < 6; ++i)
    {
        const auto name = "long-" + juce::String (i) + ".wav";
        // Six stereo files of 40 seconds at 48 kHz, 1,920,000 frames each, long enough that the
        // batch is still running when the interrupt arrives.
        write (inputs.file (name), testAudio (2, 48000.0, 48000 * 40), 48000.0, 32);
        args.add (inputs.path (name));
    }

    // posix_spawn is used rather than ChildProcess because the test needs the child's process id
    // to send it SIGINT; the strings stay alive in args while argv points into them.
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back (const_cast<char*> (arg.toRawUTF8()));
    argv.push_back (nullptr);
    pid_t child = 0;
    // The child gets this process's environment as it stands.
    ASSERT_EQ (posix_spawn (&child, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    // Interrupted as soon as the first result is being written.
    for (int waited = 0; waited < 5000 && batch.file ("").findChildFiles (juce::File::findFiles, false, "*").isEmpty(); ++waited)
        juce::Thread::sleep (1);
    ::kill (child, SIGINT);
    int status = 0;
    // waitpid returns the child's id once it has ended, and its status is then read.
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFEXITED (status));
    // 130 is 128 plus the number of SIGINT, the exit code a shell gives a program ended by Ctrl-C.
    EXPECT_EQ (WEXITSTATUS (status), 130);

    // No temporary file may survive the interrupt, whichever job was writing when it came.
    EXPECT_EQ (batch.file ("").findChildFiles (juce::File::findFiles, false, "*.tmp*").size(), 0)
        << filesIn (batch.file ("")).joinIntoString (" ");
    // Any result present must be complete: it has to equal what a single uninterrupted run writes
    // for the same input.
    for (const auto& name : filesIn (batch.file ("")))
    {
        ASSERT_EQ (runTool ({ inputs.path (name), single.path (name), "--quiet" }).exitCode, 0);
        EXPECT_TRUE (batch.file (name).hasIdenticalContentTo (single.file (name))) << name << " is not complete";
    }
}

namespace
{
// Where a chunk's data begins in a RIFF or AIFF file: just past its id and size (and,
// for AIFF's SSND, its offset and block size).
juce::int64 chunkDataStart (const juce::MemoryBlock& bytes, const char* id)
{
    // Scans every byte position for the first place the four characters appear, so the first match
    // in the file is taken, and the header comes before the audio.
    for (size_t i = 0; i + 4 <= bytes.getSize(); ++i)
        if (std::memcmp (static_cast<const char*> (bytes.getData()) + i, id, 4) == 0)
            return static_cast<juce::int64> (i) + 8 + (std::strcmp (id, "SSND") == 0 ? 8 : 0);
    // -1 when the id appears nowhere; the test asserts the result is above zero.
    return -1;
}

void putLittleEndian (juce::MemoryBlock& bytes, juce::int64 at, juce::uint32 value)
{
    // Lowest byte first: 0xffffffff becomes four 0xff bytes, and 144000 becomes 0x80, 0x32, 0x02,
    // 0x00.
    for (int b = 0; b < 4; ++b)
        bytes[static_cast<size_t> (at + b)] = static_cast<char> ((value >> (8 * b)) & 0xff);
}
} // namespace

// Inputs whose headers promise more audio than they hold (truncated copies, recorders
// that crashed and left a placeholder size): the tool gates what each holds, says so
// on one line, and never pads; an encoding it cannot read is named as such.
TEST (GateCommand, DamagedInputsAreGatedAsFarAsTheyHoldAudio)
{
    constexpr int frames = 24000;
    struct Case
    {
        const char* name;
        const char* file;
        int channels, bits, frameBytes;
        const char* dataChunk;
        double keptShare; // of the bytes after the header; 1 = all
        std::optional<juce::uint32> dataSize;
    };
    // frameBytes is bytes per frame (channels times bytes per sample); FLAC has no fixed frame
    // size, so its file is cut as a whole instead.
    const Case cases[] {
        { "truncated WAV", "cut.wav", 2, 32, 8, "data", 0.37, {} },
        { "WAV with a placeholder size", "placeholder.wav", 2, 32, 8, "data", 1.0, 0xffffffffu },
        { "WAV with an oversized data chunk", "oversized.wav", 1, 16, 2, "data", 1.0, 3u * frames * 2 },
        { "truncated 24-bit AIFF", "cut.aiff", 2, 24, 6, "SSND", 0.52, {} },
        { "truncated FLAC", "cut.flac", 2, 16, 0, nullptr, 0.45, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Folder folder;
        const auto input = folder.file (c.file);
        write (input, testAudio (c.channels, 48000.0, frames), 48000.0, c.bits);
        juce::MemoryBlock bytes;
        ASSERT_TRUE (input.loadFileAsData (bytes));

        auto expectedFrames = static_cast<juce::int64> (frames);
        if (c.dataChunk != nullptr)
        {
            const auto dataStart = chunkDataStart (bytes, c.dataChunk);
            ASSERT_GT (dataStart, 0);
            // The kept frame count is truncated to a whole number before being turned into bytes,
            // so the cut always falls on a frame boundary.
            const auto kept = static_cast<juce::int64> (c.keptShare * static_cast<double> (frames)) * c.frameBytes;
            bytes.setSize (static_cast<size_t> (dataStart + kept));
            if (c.dataSize)
                putLittleEndian (bytes, dataStart - 4, *c.dataSize);
            expectedFrames = kept / c.frameBytes;
        }
        else
            bytes.setSize (static_cast<size_t> (c.keptShare * static_cast<double> (bytes.getSize())));
        ASSERT_TRUE (input.replaceWithData (bytes.getData(), bytes.getSize()));

        const auto output = folder.file (juce::String ("out-") + c.file);
        const auto run = runTool ({ input.getFullPathName(), output.getFullPathName(), "--quiet" });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        const auto written = read (output);
        if (c.dataChunk != nullptr)
            EXPECT_EQ (written.audio.getNumSamples(), expectedFrames);
        else // FLAC ends where its last whole block does
            EXPECT_NEAR (written.audio.getNumSamples(), c.keptShare * frames, 4608);
        // The result must be shorter than the full 24000 frames, except where only the header size
        // was changed and all frames were kept, which allows up to exactly 24000.
        EXPECT_LT (written.audio.getNumSamples(), frames + (c.dataSize ? 1 : 0));

        // Two decimals of seconds at 48 kHz: 24000 frames print as 0.50 s.
        const auto held = juce::String (static_cast<double> (written.audio.getNumSamples()) / 48000.0, 2) + " s";
        EXPECT_TRUE (run.output.startsWith ("velmarind-gate: warning: " + juce::String (c.file) + " holds " + held +
                                            " of audio but its header promises "))
            << run.output;
        EXPECT_EQ (run.output.trim().indexOfChar ('\n'), -1) << run.output;

        // What was gated is the audio the file holds, gated as one whole file of it is.
        const auto whole = folder.file (juce::String ("whole") + input.getFileExtension());
        const auto original = testAudio (c.channels, 48000.0, frames);
        // The reference is built from the generated audio's first frames, written in the same
        // format and depth, so it holds the same samples the damaged file still held.
        write (whole, filetests::firstFrames (original, written.audio.getNumSamples()), 48000.0, c.bits);
        const auto reference = folder.file (juce::String ("reference") + input.getFileExtension());
        ASSERT_EQ (runTool ({ whole.getFullPathName(), reference.getFullPathName(), "--quiet" }).exitCode, 0);
        // Gating part of a file must give exactly what gating a whole file of just that part
        // gives.
        EXPECT_TRUE (sameBits (read (reference).audio, written.audio));
    }
}

TEST (GateCommand, NamesAWavEncodingItCannotRead)
{
    Folder folder;
    // 0.1 s of 64-bit float samples, mono.
    juce::MemoryOutputStream wav;
    const int numSamples = 4800;
    wav.write ("RIFF", 4);
    // The RIFF size counts everything after itself: 4 bytes of WAVE, 24 of the fmt chunk, 8 of the
    // data chunk's header, then 4800 × 8 = 38400 bytes of samples.
    wav.writeInt (36 + numSamples * 8);
    wav.write ("WAVEfmt ", 8);
    wav.writeInt (16);
    // Format tag 3, with 1 channel and 48000 samples a second following.
    wav.writeShort (3);
    wav.writeShort (1);
    wav.writeInt (48000);
    // Byte rate and block align follow from one channel of 8-byte samples.
    wav.writeInt (48000 * 8);
    wav.writeShort (8);
    wav.writeShort (64);
    wav.write ("data", 4);
    wav.writeInt (numSamples * 8);
    for (int i = 0; i < numSamples; ++i)
        wav.writeDouble (0.1);
    folder.file ("f64.wav").replaceWithData (wav.getData(), wav.getDataSize());

    const auto run = runTool ({ folder.path ("f64.wav"), folder.path ("out.wav") });
    EXPECT_EQ (run.exitCode, 1);
    EXPECT_EQ (run.output.trim(), "velmarind-gate: error: cannot read " + folder.path ("f64.wav") +
                                      ": a WAV file of 64-bit float samples, which cannot be read (it takes 8, 16, 24 and "
                                      "32-bit integer and 32-bit float WAV)");
    // The refusal must come before any output file is created.
    EXPECT_FALSE (folder.file ("out.wav").exists());
}

// The plot, decoded again: its size, and shading exactly where the run's own numbers
// say the gate closed (2 s of a loud tone, then 4 s of quiet hiss).
TEST (GateCommand, PlotShowsWhereTheGateClosed)
{
    Folder folder;
    constexpr double rate = 48000.0;
    // Six seconds of stereo: 96000 tone frames, then 192000 frames of hiss.
    juce::AudioBuffer<float> audio (2, static_cast<int> (6 * rate));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (c, i, i < 2 * rate ? testsignals::tone (i, rate, 330.0, 0.5) : 0.0005f * testsignals::noise (i, c));
    write (folder.file ("take.wav"), audio, rate, 32);

    const auto run = runTool ({ folder.path ("take.wav"), folder.path ("out.wav"), "--plot", folder.path ("take.png") });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto plot = juce::ImageFileFormat::loadFrom (folder.file ("take.png"));
    ASSERT_TRUE (plot.isValid());
    EXPECT_GE (plot.getWidth(), 1200);
    EXPECT_GE (plot.getHeight(), 500);

    // The plot area as the tool lays it out; its top rows lie above every level here.
    const auto left = 80, right = plot.getWidth() - 24, y = 56 + 4;
    const auto shade = juce::Colour (0xfff7d3d3);
    const auto isShaded = [&] (double share)
    { return plot.getPixelAt (left + static_cast<int> (share * (right - left)), y) == shade; };
    for (const auto share : { 0.05, 0.15, 0.3 }) // the tone
        EXPECT_FALSE (isShaded (share)) << share;
    for (const auto share : { 0.7, 0.8, 0.95 }) // the hiss, once the gate has closed
        EXPECT_TRUE (isShaded (share)) << share;

    int shaded = 0;
    // Counts shaded columns across the whole plot width, one pixel each in the chosen row.
    for (int x = left; x < right; ++x)
        shaded += plot.getPixelAt (x, y) == shade;
    // The summary prints the share of time the gate attenuated by more than 6 dB as a percentage;
    // dividing by 100 gives the fraction the shaded share must match within 0.02.
    const auto printed = run.output.fromFirstOccurrenceOf ("more than 6 dB: ", false, false).getDoubleValue() / 100.0;
    EXPECT_NEAR (static_cast<double> (shaded) / (right - left), printed, 0.02) << run.output;
}

// The LV2 editions in LV2 hosts that no one here wrote, all from Debian: lv2apply and
// lv2file (lilv), GStreamer's lv2 elements and PipeWire's filter-chain. Each sets the
// threshold and the switch through the plug-in's ports, and must gate a file exactly
// as velmarind-gate does through the VST3.

#include "../AudioCompare.h"
#include "../FileTests.h"
#include "../TestSignals.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
using audiocompare::sameBits;
using filetests::Folder;
using filetests::read;
using filetests::runCommand;

const juce::String stereoUri = VELMARIND_LV2_URI;
const juce::String monoUri = stereoUri + "-mono";

juce::File builtBundle()
{
    const auto* chosen = std::getenv ("VELMARIND_TEST_LV2_BUNDLE");
    return juce::File (chosen != nullptr ? chosen : VELMARIND_LV2_BUNDLE);
}

// Hosts find a private copy of the bundle (and Debian's LV2 specifications), never a
// copy installed in ~/.lv2; GStreamer scans it into a registry of its own.
class Lv2Hosts : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (builtBundle().copyDirectoryTo (lv2Folder.file ("Velmarind Noisegate.lv2")));
        ::setenv ("LV2_PATH", lv2Path().toRawUTF8(), 1);
        ::setenv ("GST_REGISTRY", folder.path ("gstreamer-registry.bin").toRawUTF8(), 1);
    }

    juce::String lv2Path() const { return lv2Folder.path ("") + ":/usr/lib/lv2"; }

    // Two seconds of 40 ms notes between stretches of hiss at -66 dBFS, in 32-bit float
    // (each host reads and writes it without conversion), then a second of silence.
    juce::File input (int channels)
    {
        const auto file = folder.file (channels == 1 ? "mono.wav" : "stereo.wav");
        juce::AudioBuffer<float> audio (channels, 144000);
        audio.clear();
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < 96000; ++i)
                audio.setSample (c, i, testsignals::bursts() (c, i, 48000.0));
        filetests::write (file, audio, 48000.0, 32);
        return file;
    }

    // What velmarind-gate makes of the file through the VST3 with these options.
    juce::AudioBuffer<float> throughVst3 (const juce::File& in, const juce::StringArray& options)
    {
        const auto out = folder.file ("vst3-" + in.getFileName());
        juce::StringArray args { VELMARIND_GATE_TOOL, in.getFullPathName(), out.getFullPathName(), "--quiet" };
        args.addArray (options);
        const auto run = runCommand (args);
        EXPECT_EQ (run.exitCode, 0) << run.output;
        return read (out).audio;
    }

    Folder folder, lv2Folder;
};

struct Setting
{
    const char* name;
    juce::StringArray lv2applyControls; // -c SYMBOL VALUE pairs
    juce::StringArray gateOptions;      // the same for velmarind-gate
};

const std::vector<Setting> settings { { "threshold -50", { "threshold", "-50" }, { "--threshold", "-50" } },
                                      { "switch off", { "threshold", "-50", "on", "0" }, { "--threshold", "-50", "--off" } },
                                      { "host bypass", { "enabled", "0" }, { "--bypass" } } };
} // namespace

TEST_F (Lv2Hosts, Lv2applyGatesAsTheVst3)
{
    for (const auto channels : { 1, 2 })
        for (const auto& setting : settings)
        {
            const auto in = input (channels);
            const auto out = folder.file ("lv2apply.wav");
            juce::StringArray args { "lv2apply", "-i", in.getFullPathName(), "-o", out.getFullPathName() };
            for (int i = 0; i < setting.lv2applyControls.size(); i += 2)
                args.addArray ({ "-c", setting.lv2applyControls[i], setting.lv2applyControls[i + 1] });
            args.add (channels == 1 ? monoUri : stereoUri);
            const auto run = runCommand (args);
            ASSERT_EQ (run.exitCode, 0) << run.output;
            EXPECT_TRUE (sameBits (read (out).audio, throughVst3 (in, setting.gateOptions)))
                << setting.name << ", " << channels << " channels";
        }
}

TEST_F (Lv2Hosts, Lv2fileGatesAsTheVst3)
{
    for (const auto channels : { 1, 2 })
    {
        const auto in = input (channels);
        const auto out = folder.file ("lv2file.wav");
        const auto run = runCommand ({ "lv2file", "-i", in.getFullPathName(), "-o", out.getFullPathName(), "-p", "threshold:-50",
                                       channels == 1 ? monoUri : stereoUri });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (sameBits (read (out).audio, throughVst3 (in, { "--threshold", "-50" }))) << channels << " channels";
    }
}

TEST_F (Lv2Hosts, GStreamerListsAndRunsBothEditionsAsTheVst3)
{
    const auto listed = runCommand ({ "gst-inspect-1.0", "lv2" });
    EXPECT_TRUE (listed.output.contains ("www-korvel-audio-com-plugins-velmarind-noisegate: Velmarind Noisegate\n"))
        << listed.output;
    EXPECT_TRUE (listed.output.contains ("www-korvel-audio-com-plugins-velmarind-noisegate-mono: Velmarind Noisegate Mono\n"))
        << listed.output;

    for (const auto channels : { 1, 2 })
    {
        const auto in = input (channels);
        const auto out = folder.file ("gstreamer.wav");
        const juce::String element = channels == 1 ? "www-korvel-audio-com-plugins-velmarind-noisegate-mono"
                                                   : "www-korvel-audio-com-plugins-velmarind-noisegate";
        const auto run = runCommand ({ "gst-launch-1.0", "-q", "filesrc", "location=" + in.getFullPathName(), "!", "wavparse",
                                       "!", "audioconvert", "!", element, "threshold=-50", "!", "audioconvert", "!", "wavenc",
                                       "!", "filesink", "location=" + out.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (sameBits (read (out).audio, throughVst3 (in, { "--threshold", "-50" }))) << channels << " channels";
    }
}

namespace
{
int firstSound (const float* samples, int n)
{
    for (int i = 0; i < n; ++i)
        if (samples[i] != 0.0f)
            return i;
    return -1;
}

int lastSound (const float* samples, int n)
{
    for (int i = n; --i >= 0;)
        if (samples[i] != 0.0f)
            return i;
    return -1;
}

// What the recorder says of a run: its graph cycle and where the clock broke its
// sequence (-1: nowhere).
struct RecorderReport
{
    int cycle = 0;
    int firstBreak = -1;
};

RecorderReport reportIn (const juce::String& output)
{
    const auto line = output.fromFirstOccurrenceOf ("recorded ", false, false).upToFirstOccurrenceOf ("\n", false, false);
    return { line.fromFirstOccurrenceOf ("in cycles of ", false, false).getIntValue(),
             line.fromFirstOccurrenceOf ("first break at ", false, false).getIntValue() };
}
} // namespace

// The repository's config file, as it stands, in a private PipeWire on its dummy
// driver. The recorder takes, in the same graph cycles, what the stand-in microphone
// gave the chain and the gated source: the gated channel must be exactly what the VST3
// makes of the recorded input. A player that is late makes the graph drop or repeat a
// cycle of the microphone; the gate then gets that, and so does the recording, so it
// cannot pass for a fault of the gate. Should the recorder itself miss a cycle while
// the sound plays, the pairing is lost from there on: that run proves nothing, and
// the test runs the chain again.
TEST_F (Lv2Hosts, PipeWireFilterChainGatesAMicrophone)
{
    // A second of silence first: whichever link the graph makes first, the gate hears
    // nothing the recorder does not.
    const auto in = folder.file ("microphone.wav");
    {
        juce::AudioBuffer<float> audio (1, 48000 + 144000);
        audio.clear();
        for (int i = 0; i < 96000; ++i)
            audio.setSample (0, 48000 + i, testsignals::bursts() (0, i, 48000.0));
        filetests::write (in, audio, 48000.0, 32);
    }
    const auto played = read (in).audio;
    const auto sounding = lastSound (played.getReadPointer (0), played.getNumSamples()) -
                          firstSound (played.getReadPointer (0), played.getNumSamples());

    constexpr int attempts = 3;
    for (int attempt = 1; attempt <= attempts; ++attempt)
    {
        const auto recording = folder.file ("pipewire.wav");
        const auto run = runCommand ({ "bash", VELMARIND_SOURCE_DIR "/tests/lv2/pipewire-gated-microphone.sh",
                                       VELMARIND_SOURCE_DIR "/packaging/pipewire/velmarind-gated-microphone.conf", lv2Path(),
                                       VELMARIND_PIPEWIRE_RECORDER, in.getFullPathName(), recording.getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.output.contains ("filter-chain alive at the end")) << run.output;
        const auto report = reportIn (run.output);

        const auto recorded = read (recording).audio;
        ASSERT_EQ (recorded.getNumChannels(), 2) << run.output;
        const auto* raw = recorded.getReadPointer (0);
        const auto* gated = recorded.getReadPointer (1);
        const auto length = recorded.getNumSamples();
        const auto soundEnds = lastSound (raw, length);
        ASSERT_GE (soundEnds - firstSound (raw, length), sounding) << "the microphone's sound did not reach the graph\n"
                                                                   << run.output;
        if (report.firstBreak >= 0 && report.firstBreak <= soundEnds)
        {
            std::cout << "PipeWire, run " << attempt << ": the recorder missed a cycle at frame " << report.firstBreak
                      << " while the sound played; running again\n";
            continue;
        }
        const auto usable = report.firstBreak >= 0 ? report.firstBreak : length;

        // The VST3's output for the input as the graph gave it.
        juce::AudioBuffer<float> input (1, usable);
        input.copyFrom (0, 0, recorded, 0, 0, usable);
        const auto rawFile = folder.file ("pipewire-input.wav");
        filetests::write (rawFile, input, 48000.0, 32);
        const auto expected = throughVst3 (rawFile, { "--threshold", "-50" });
        ASSERT_EQ (expected.getNumSamples(), usable);

        // The chain may put out each cycle one or more cycles later than it took it in.
        const auto delay = firstSound (gated, length) - firstSound (expected.getReadPointer (0), usable);
        ASSERT_GE (delay, 0) << "nothing came through\n" << run.output;
        EXPECT_EQ (delay % report.cycle, 0) << "a delay of " << delay << " frames is not whole cycles of " << report.cycle;
        ASSERT_GT (usable - delay, lastSound (expected.getReadPointer (0), usable)) << "the recording stopped early";

        float largest = 0.0f;
        int differing = 0;
        for (int i = 0; i < usable - delay; ++i)
        {
            const auto difference = std::abs (gated[i + delay] - expected.getSample (0, i));
            largest = std::max (largest, difference);
            differing += difference != 0.0f;
        }
        // PipeWire carries 32-bit float from end to end here: no conversion to round.
        EXPECT_EQ (differing, 0) << "the largest difference " << largest;
        std::cout << "PipeWire, run " << attempt << ": " << usable - delay << " frames compared (cycles of " << report.cycle
                  << ", gated output " << delay << " frames behind its input); " << differing
                  << " differ, the largest difference " << largest << "\n";
        return;
    }
    FAIL() << "in " << attempts << " runs the recorder missed a cycle while the sound played: the machine could not run "
           << "PipeWire's real-time threads in time";
}

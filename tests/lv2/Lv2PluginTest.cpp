// The LV2 edition as Linux hosts see it: found and described by Debian's lilv, run
// through a lilv host against the reference model, and its state saved and restored
// the way a host keeps it in a session.

#include "../ReferenceGate.h"
#include "../TestSignals.h"
#include "Lv2Host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <regex>
#include <set>

namespace
{
using lv2host::Bytes;
using lv2host::savedBytes;
using lv2host::stateBytes;
using lv2host::withSavedBytes;

std::string nodeText (const LilvNode* node) { return node != nullptr ? lilv_node_as_string (node) : ""; }

// Runs a command and gives back what it printed and its exit status.
std::pair<std::string, int> runCommand (const std::string& command)
{
    std::string output;
    FILE* pipe = ::popen ((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return { {}, -1 };
    std::array<char, 4096> chunk {};
    while (const auto n = std::fread (chunk.data(), 1, chunk.size(), pipe))
        output.append (chunk.data(), n);
    const auto status = ::pclose (pipe);
    return { output, WIFEXITED (status) ? WEXITSTATUS (status) : -1 };
}

// Runs the instance and the reference model side by side over the given block sizes
// (used in turn) and reports the first sample that differs in any bit.
std::string compareWithReference (lv2host::Instance& instance, ReferenceGate& reference, const testsignals::Signal& signal,
                                  double sampleRate, const std::vector<int>& blockSizes, int numBlocks, std::int64_t& position)
{
    constexpr auto channels = lv2host::Instance::numChannels;
    for (int b = 0; b < numBlocks; ++b)
    {
        const auto n = blockSizes[static_cast<size_t> (b) % blockSizes.size()];
        std::array<std::vector<float>, channels> in, out, expected;
        for (int c = 0; c < channels; ++c)
        {
            in[c].resize (static_cast<size_t> (n));
            out[c].resize (static_cast<size_t> (n));
            for (int i = 0; i < n; ++i)
                in[c][static_cast<size_t> (i)] = signal (c, position + i, sampleRate);
            expected[c] = in[c];
            for (auto& x : expected[c])
                x = reference.processSample (c, x);
        }
        instance.run ({ in[0].data(), in[1].data() }, { out[0].data(), out[1].data() }, n);
        position += n;

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                if (std::memcmp (&out[c][static_cast<size_t> (i)], &expected[c][static_cast<size_t> (i)], sizeof (float)) != 0)
                    return "block " + std::to_string (b) + " channel " + std::to_string (c) + " sample " + std::to_string (i) +
                           ": got " + std::to_string (out[c][static_cast<size_t> (i)]) + ", expected " +
                           std::to_string (expected[c][static_cast<size_t> (i)]);
    }
    return {};
}

class Lv2Plugin : public testing::Test
{
protected:
    lv2host::World world;
};
} // namespace

TEST_F (Lv2Plugin, LilvFindsTheGateWithItsPorts)
{
    ASSERT_NE (world.plugin, nullptr) << "no plug-in " << lv2host::pluginUri() << " in " << lv2host::bundlePath();

    LilvNode* name = lilv_plugin_get_name (world.plugin);
    EXPECT_EQ (nodeText (name), "Velmarind Noisegate");
    lilv_node_free (name);
    EXPECT_EQ (nodeText (lilv_plugin_class_get_label (lilv_plugin_get_class (world.plugin))), "Gate Plugin");
    LilvNode* email = lilv_plugin_get_author_email (world.plugin);
    EXPECT_EQ (nodeText (email), "mailto:support@korvel-audio.com");
    lilv_node_free (email);
    EXPECT_TRUE (lilv_plugin_verify (world.plugin));

    struct Port
    {
        const char* symbol;
        const char* name;
        const char* kind;
    };
    const std::vector<Port> expected { { "audio_in_1", "Audio In 1", LILV_URI_AUDIO_PORT },
                                       { "audio_in_2", "Audio In 2", LILV_URI_AUDIO_PORT },
                                       { "audio_out_1", "Audio Out 1", LILV_URI_AUDIO_PORT },
                                       { "audio_out_2", "Audio Out 2", LILV_URI_AUDIO_PORT },
                                       { "in", "In", LV2_ATOM__AtomPort },
                                       { "out", "Out", LV2_ATOM__AtomPort },
                                       { "latency", "Latency", LILV_URI_CONTROL_PORT },
                                       { "freeWheeling", "Free Wheeling", LILV_URI_CONTROL_PORT },
                                       { "enabled", "Enabled", LILV_URI_CONTROL_PORT } };
    ASSERT_EQ (lilv_plugin_get_num_ports (world.plugin), expected.size());
    for (const auto& port : expected)
    {
        LilvNode* symbol = lilv_new_string (world.world, port.symbol);
        const auto* found = lilv_plugin_get_port_by_symbol (world.plugin, symbol);
        lilv_node_free (symbol);
        ASSERT_NE (found, nullptr) << port.symbol;
        LilvNode* portName = lilv_port_get_name (world.plugin, found);
        EXPECT_EQ (nodeText (portName), port.name);
        lilv_node_free (portName);
        LilvNode* kind = lilv_new_uri (world.world, port.kind);
        EXPECT_TRUE (lilv_port_is_a (world.plugin, found, kind)) << port.symbol;
        lilv_node_free (kind);
    }

    LilvUIs* uis = lilv_plugin_get_uis (world.plugin);
    EXPECT_EQ (lilv_uis_size (uis), 1u);
    lilv_uis_free (uis);
}

// Every sample rate a host may pick, mixed block sizes (0 and 1 included), stereo
// signals whose channels must be gated each on its own: bit for bit the model.
TEST_F (Lv2Plugin, GatesExactlyAsTheReferenceModel)
{
    struct Case
    {
        const char* name;
        double sampleRate;
        testsignals::Signal signal;
    };
    const std::vector<Case> cases { { "bursts at 44.1 kHz", 44100.0, testsignals::bursts() },
                                    { "bursts at 48 kHz", 48000.0, testsignals::bursts() },
                                    { "independent stereo at 96 kHz", 96000.0, testsignals::independentStereo() },
                                    { "quiet tone at 48 kHz", 48000.0, testsignals::steadyTone (0.001) },
                                    { "silence at 44.1 kHz", 44100.0, testsignals::silence() } };
    for (const auto& c : cases)
    {
        lv2host::Instance instance (world, c.sampleRate, 4096);
        ASSERT_TRUE (instance.isValid()) << c.name;
        ReferenceGate reference;
        reference.prepare (c.sampleRate, lv2host::Instance::numChannels);
        std::int64_t position = 0;
        EXPECT_EQ (
            compareWithReference (instance, reference, c.signal, c.sampleRate, { 512, 1, 7, 4096, 0, 33, 2, 4000 }, 96, position),
            "")
            << c.name;
        EXPECT_EQ (instance.latency, 0.0f) << c.name;
    }
}

// A mono track in an LV2 host feeds one channel: it is gated on its own, exactly as
// the mono VST3 gates it, whatever the other channel carries.
TEST_F (Lv2Plugin, EachChannelIsGatedOnItsOwnAsAMonoGateWould)
{
    lv2host::Instance instance (world, 48000.0, 512);
    ASSERT_TRUE (instance.isValid());
    ReferenceGate mono;
    mono.prepare (48000.0, 1);
    const auto signal = testsignals::bursts();
    std::vector<float> left (512), right (512), outLeft (512), outRight (512);
    for (std::int64_t position = 0; position < 48000; position += 512)
    {
        for (int i = 0; i < 512; ++i)
        {
            left[static_cast<size_t> (i)] = signal (0, position + i, 48000.0);
            right[static_cast<size_t> (i)] = 0.8f * testsignals::noise (position + i, 1);
        }
        instance.run ({ left.data(), right.data() }, { outLeft.data(), outRight.data() }, 512);
        for (int i = 0; i < 512; ++i)
        {
            const auto expected = mono.processSample (0, left[static_cast<size_t> (i)]);
            ASSERT_EQ (std::memcmp (&outLeft[static_cast<size_t> (i)], &expected, sizeof (float)), 0)
                << "sample " << position + i;
        }
    }
}

// The host's enable port set to 0 bypasses: audio passes bit for bit, the gate rests.
TEST_F (Lv2Plugin, DisabledPassesAudioUntouched)
{
    lv2host::Instance instance (world, 48000.0, 512);
    ASSERT_TRUE (instance.isValid());
    instance.enabled = 0.0f;
    std::vector<float> in (300), out0 (300), out1 (300);
    for (int i = 0; i < 300; ++i)
        in[static_cast<size_t> (i)] = 0.0005f * testsignals::noise (i, 0);
    instance.run ({ in.data(), in.data() }, { out0.data(), out1.data() }, 300);
    EXPECT_EQ (std::memcmp (in.data(), out0.data(), 300 * sizeof (float)), 0);
    EXPECT_EQ (std::memcmp (in.data(), out1.data(), 300 * sizeof (float)), 0);
}

TEST_F (Lv2Plugin, SessionStateHoldsTheSameBytesAsTheVst3)
{
    lv2host::Instance instance (world, 48000.0, 512);
    ASSERT_TRUE (instance.isValid());
    const auto turtle = instance.saveState();
    EXPECT_EQ (savedBytes (turtle), (Bytes { 0x33, 0x33, 0x28, 0xC2, 0x00, 0x00, 0x80, 0x3F })) << turtle;
}

// A session saved with a threshold and the switch, reopened in a fresh instance
// (no editor): it saves the same bytes and sounds as saved from the first block.
TEST_F (Lv2Plugin, ReopenedSessionSoundsAsSaved)
{
    struct Case
    {
        float thresholdDb;
        bool on;
    };
    for (const auto c : { Case { -70.0f, true }, Case { -12.5f, true }, Case { -30.0f, false } })
    {
        std::string session;
        {
            lv2host::Instance first (world, 48000.0, 512);
            ASSERT_TRUE (first.isValid());
            ASSERT_TRUE (first.restoreState (withSavedBytes (first.saveState(), stateBytes (c.thresholdDb, c.on))));
            session = first.saveState();
        }
        EXPECT_EQ (savedBytes (session), stateBytes (c.thresholdDb, c.on));

        lv2host::Instance reopened (world, 48000.0, 512);
        ASSERT_TRUE (reopened.restoreState (session));
        EXPECT_EQ (savedBytes (reopened.saveState()), stateBytes (c.thresholdDb, c.on));

        const auto signal = testsignals::bursts();
        if (c.on)
        {
            ReferenceGate reference (c.thresholdDb);
            reference.prepare (48000.0, 2);
            std::int64_t position = 0;
            EXPECT_EQ (compareWithReference (reopened, reference, signal, 48000.0, { 512 }, 40, position), "") << c.thresholdDb;
        }
        else
        {
            std::vector<float> in (512), out0 (512), out1 (512);
            for (int i = 0; i < 512; ++i)
                in[static_cast<size_t> (i)] = signal (0, i, 48000.0);
            reopened.run ({ in.data(), in.data() }, { out0.data(), out1.data() }, 512);
            EXPECT_EQ (std::memcmp (in.data(), out0.data(), 512 * sizeof (float)), 0);
        }
    }
}

// Damaged or foreign session states: never a crash, never non-finite audio, and the
// plug-in ends up with what the VST3 takes from the same bytes.
TEST_F (Lv2Plugin, DamagedStatesRestoreSafely)
{
    lv2host::Instance donor (world, 48000.0, 512);
    ASSERT_TRUE (donor.isValid());
    const auto good = withSavedBytes (donor.saveState(), stateBytes (-60.0f, true));
    const auto defaults = stateBytes (-42.05f, true);
    const auto emptyBlob = stateBytes (0.0f, false); // what the processor takes from too few bytes

    struct Case
    {
        const char* name;
        std::string turtle;
        Bytes expected; // what the instance saves afterwards
    };
    const std::vector<Case> cases {
        { "three bytes", withSavedBytes (good, { 0x00, 0x00, 0x70 }), emptyBlob },
        { "empty", withSavedBytes (good, {}), emptyBlob },
        { "not base64", std::regex_replace (good, std::regex ("(StateString>\\s+)\"[^\"]*\""), "$1\"#!?~ not <base64> at all\""),
          stateBytes (0.0f, false) },
        { "NaN threshold, on", withSavedBytes (good, stateBytes (std::nanf (""), true)), stateBytes (std::nanf (""), true) },
        { "minus infinity", withSavedBytes (good, stateBytes (-INFINITY, true)), stateBytes (-INFINITY, true) },
        { "a number, not text", std::regex_replace (good, std::regex ("(StateString>\\s+)\"[^\"]*\""), "$1 42"), defaults },
        { "no state of ours", std::regex_replace (good, std::regex ("<[^>]*StateString>"), "<urn:someone:else>"), defaults },
        { "long blob", withSavedBytes (good, Bytes (4000, 0x41)), Bytes { 0x41, 0x41, 0x41, 0x41, 0x00, 0x00, 0x80, 0x3F } },
    };
    for (const auto& c : cases)
    {
        lv2host::Instance instance (world, 48000.0, 512);
        ASSERT_TRUE (instance.isValid());
        instance.restoreState (c.turtle);
        const auto saved = savedBytes (instance.saveState());
        EXPECT_EQ (std::memcmp (saved.data(), c.expected.data(), std::min (saved.size(), c.expected.size())), 0) << c.name;
        EXPECT_EQ (saved.size(), 8u) << c.name;

        std::vector<float> in (512), out0 (512), out1 (512);
        for (int block = 0; block < 20; ++block)
        {
            for (int i = 0; i < 512; ++i)
                in[static_cast<size_t> (i)] = testsignals::bursts() (0, block * 512 + i, 48000.0);
            instance.run ({ in.data(), in.data() }, { out0.data(), out1.data() }, 512);
            for (const auto x : out0)
                ASSERT_TRUE (std::isfinite (x)) << c.name;
        }
    }
}

TEST (Lv2Tools, Lv2infoShowsTheGatePedal)
{
    lv2host::World world; // sets LV2_PATH to the private copy of the bundle
    const auto [output, status] = runCommand ("lv2info '" + lv2host::pluginUri() + "'");
    ASSERT_EQ (status, 0) << output;
    for (const auto* expected : { "Name:              Velmarind Noisegate\n", "Class:             Gate Plugin\n",
                                  "Author Email:      mailto:support@korvel-audio.com\n", "Symbol:      audio_in_1\n",
                                  "Symbol:      audio_out_2\n", "Symbol:      enabled\n", "Name:        Enabled\n" })
        EXPECT_NE (output.find (expected), std::string::npos) << "missing '" << expected << "' in:\n" << output;
    EXPECT_EQ (output.find ("/support@"), std::string::npos) << "the e-mail was read as a file:\n" << output;
}

TEST (Lv2Tools, TurtlePassesLv2Validate)
{
    // lv2_validate splits its arguments at spaces, and the bundle's name has one: the
    // files are named from inside the bundle.
    const auto bundle = std::filesystem::path (lv2host::bundlePath());
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator (bundle))
        if (entry.path().extension() == ".ttl")
            names.insert (entry.path().filename().string());
    std::string files;
    for (const auto& name : names)
        files += " " + name;
    ASSERT_EQ (files, " dsp.ttl manifest.ttl ui.ttl");
    const auto [output, status] = runCommand ("cd '" + bundle.string() + "' && lv2_validate" + files);
    EXPECT_EQ (status, 0) << output;
    EXPECT_NE (output.find ("Found 0 errors"), std::string::npos) << output;
    EXPECT_EQ (output.find ("Skipping file dsp.ttl"), std::string::npos) << output;
}

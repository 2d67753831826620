// The LV2 edition as Linux hosts see it: found and described by Debian's lilv, run
// through a lilv host against the reference model, and its state saved and restored
// the way a host keeps it in a session.

#include "../ReferenceGate.h"
#include "../TestSignals.h"
#include "Lv2Host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <regex>
#include <set>
#include <thread>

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
    // Collects stdout and stderr together, so whatever a tool prints on failure reaches the
    // assertion messages that stream this output.
    std::string output;
    FILE* pipe = ::popen ((command + " 2>&1").c_str(), "r");
    // If the pipe cannot be opened, the result is empty output and status -1, which every caller's
    // status check treats as a failure.
    if (pipe == nullptr)
        return { {}, -1 };
    std::array<char, 4096> chunk {};
    // fread returns 0 at end of stream, which ends the loop; each pass appends at most 4096 bytes,
    // so output of any length is read in chunks.
    while (const auto n = std::fread (chunk.data(), 1, chunk.size(), pipe))
        output.append (chunk.data(), n);
    const auto status = ::pclose (pipe);
    // A command killed by a signal has no exit status, so it reports -1 rather than a code that
    // could read as success.
    return { output, WIFEXITED (status) ? WEXITSTATUS (status) : -1 };
}

// Runs the instance and the reference model side by side over the given block sizes
// (used in turn) and reports the first sample that differs in any bit.
std::string compareWithReference (lv2host::Instance& instance, ReferenceGate& reference, const testsignals::Signal& signal,
                                  double sampleRate, const std::vector<int>& blockSizes, int numBlocks, std::int64_t& position)
{
    // One vector per audio channel: 2 for the stereo edition, 1 for the mono one.
    const auto channels = static_cast<size_t> (instance.channels());
    for (int b = 0; b < numBlocks; ++b)
    {
        // The block sizes are used in turn. With the eight sizes of
        // GatesExactlyAsTheReferenceModel, block 8 is 512 again and block 12 is 0, so the
        // zero-length run recurs.
        const auto n = blockSizes[static_cast<size_t> (b) % blockSizes.size()];
        // Fresh buffers each block, sized to that block's own length, so no sample from a longer
        // earlier block can be compared.
        std::vector<std::vector<float>> in (channels), out (channels), expected (channels);
        std::vector<const float*> inPointers;
        std::vector<float*> outPointers;
        for (size_t c = 0; c < channels; ++c)
        {
            in[c].resize (static_cast<size_t> (n));
            out[c].resize (static_cast<size_t> (n));
            for (int i = 0; i < n; ++i)
                in[c][static_cast<size_t> (i)] = signal (static_cast<int> (c), position + i, sampleRate);
            expected[c] = in[c];
            // The reference keeps per-channel state between calls, so it must see every sample
            // once, in order. Running it over a copy leaves in[c] untouched for the instance.
            for (auto& x : expected[c])
                x = reference.processSample (static_cast<int> (c), x);
            inPointers.push_back (in[c].data());
            outPointers.push_back (out[c].data());
        }
        // The instance runs after the expectation is built, on the same untouched input.
        instance.run (inPointers, outPointers, n);
        // position belongs to the caller, so a later call (after a threshold change, say) carries
        // the signal and the gate on from where this one stopped.
        position += n;

        for (size_t c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                if (std::memcmp (&out[c][static_cast<size_t> (i)], &expected[c][static_cast<size_t> (i)], sizeof (float)) != 0)
                    return "block " + std::to_string (b) + " channel " + std::to_string (c) + " sample " + std::to_string (i) +
                           ": got " + std::to_string (out[c][static_cast<size_t> (i)]) + ", expected " +
                           std::to_string (expected[c][static_cast<size_t> (i)]);
    }
    // An empty string means every sample matched; the tests compare the result with "" so that a
    // mismatch prints this description.
    return {};
}

// One block of a signal through the instance: its input and output, per channel.
struct Block
{
    // in[c] holds what the signal gave for channel c, and out[c] what the instance wrote.
    std::vector<std::vector<float>> in, out;
};

// Always at 48 kHz, and n must not exceed the block size the instance was made with; every caller
// in this file keeps to both.
Block runBlock (lv2host::Instance& instance, const testsignals::Signal& signal, std::int64_t position, int n)
{
    const auto channels = static_cast<size_t> (instance.channels());
    // Both sets of buffers are sized before any pointer is taken, so the pointers handed to run()
    // stay valid for the whole call.
    Block block { std::vector<std::vector<float>> (channels, std::vector<float> (static_cast<size_t> (n))),
                  std::vector<std::vector<float>> (channels, std::vector<float> (static_cast<size_t> (n))) };
    std::vector<const float*> in;
    std::vector<float*> out;
    for (size_t c = 0; c < channels; ++c)
    {
        for (int i = 0; i < n; ++i)
            block.in[c][static_cast<size_t> (i)] = signal (static_cast<int> (c), position + i, 48000.0);
        in.push_back (block.in[c].data());
        out.push_back (block.out[c].data());
    }
    instance.run (in, out, n);
    return block;
}

// True only if every channel's output is bit-for-bit its input. A zero-length block counts as
// untouched.
bool passedUntouched (const Block& block)
{
    for (size_t c = 0; c < block.in.size(); ++c)
        if (std::memcmp (block.in[c].data(), block.out[c].data(), block.in[c].size() * sizeof (float)) != 0)
            return false;
    return true;
}

// Each test gets its own lv2host::World, and the instances and lilv queries in that test run
// against it.
class Lv2Plugin : public testing::Test
{
protected:
    lv2host::World world;
};
} // namespace

TEST_F (Lv2Plugin, LilvFindsBothEditionsWithTheirPorts)
{
    // What one port must look like: its symbol, its display name, and the two lilv class URIs it
    // must carry (audio or control, and input or output).
    struct Port
    {
        const char* symbol;
        const char* name;
        const char* kind;
        const char* direction;
    };
    const Port threshold { "threshold", "Threshold", LILV_URI_CONTROL_PORT, LILV_URI_INPUT_PORT };
    const Port on { "on", "On/Off", LILV_URI_CONTROL_PORT, LILV_URI_INPUT_PORT };
    const Port enabled { "enabled", "Enabled", LILV_URI_CONTROL_PORT, LILV_URI_INPUT_PORT };
    const Port in1 { "audio_in_1", "Audio In 1", LILV_URI_AUDIO_PORT, LILV_URI_INPUT_PORT };
    const Port in2 { "audio_in_2", "Audio In 2", LILV_URI_AUDIO_PORT, LILV_URI_INPUT_PORT };
    const Port out1 { "audio_out_1", "Audio Out 1", LILV_URI_AUDIO_PORT, LILV_URI_OUTPUT_PORT };
    const Port out2 { "audio_out_2", "Audio Out 2", LILV_URI_AUDIO_PORT, LILV_URI_OUTPUT_PORT };
    struct Case
    {
        lv2host::Edition edition;
        const char* name;
        std::vector<Port> ports; // in index order
    };
    // Ports are listed in index order: the audio inputs, then the audio outputs, then the three
    // controls. The mono edition lacks the second pair.
    const std::vector<Case> cases {
        { lv2host::stereoEdition(), "Velmarind Noisegate", { in1, in2, out1, out2, threshold, on, enabled } },
        { lv2host::monoEdition(), "Velmarind Noisegate Mono", { in1, out1, threshold, on, enabled } }
    };

    for (const auto& c : cases)
    {
        // A null result means lilv found no plug-in with this URI on the path it searched. The
        // message names the bundle so the cause shows up.
        const auto* plugin = world.pluginFor (c.edition.uri);
        ASSERT_NE (plugin, nullptr) << "no plug-in " << c.edition.uri << " in " << lv2host::bundlePath();
        // get_name and get_author_email return nodes the caller owns, so they are freed. The class
        // label and the port symbols belong to lilv and are only read.
        LilvNode* name = lilv_plugin_get_name (plugin);
        EXPECT_EQ (nodeText (name), c.name);
        lilv_node_free (name);
        EXPECT_EQ (nodeText (lilv_plugin_class_get_label (lilv_plugin_get_class (plugin))), "Gate Plugin");
        LilvNode* email = lilv_plugin_get_author_email (plugin);
        EXPECT_EQ (nodeText (email), "mailto:support@korvel-audio.com");
        lilv_node_free (email);
        // lilv_plugin_verify checks that the plug-in's description has what lilv needs to load it.
        EXPECT_TRUE (lilv_plugin_verify (plugin));

        // Any host may load it: nothing required of it, no event ports to feed.
        LilvNodes* required = lilv_plugin_get_required_features (plugin);
        EXPECT_EQ (lilv_nodes_size (required), 0u) << c.name;
        lilv_nodes_free (required);

        // The port count must match exactly before the loop, so every index below exists and no
        // port goes unchecked.
        ASSERT_EQ (lilv_plugin_get_num_ports (plugin), c.ports.size()) << c.name;
        for (uint32_t index = 0; index < c.ports.size(); ++index)
        {
            const auto& port = c.ports[index];
            const auto* found = lilv_plugin_get_port_by_index (plugin, index);
            EXPECT_EQ (nodeText (lilv_port_get_symbol (plugin, found)), port.symbol) << c.name << " port " << index;
            LilvNode* portName = lilv_port_get_name (plugin, found);
            EXPECT_EQ (nodeText (portName), port.name);
            lilv_node_free (portName);
            // Each port must be of its kind (audio or control) and of its direction.
            for (const auto* kind : { port.kind, port.direction })
            {
                LilvNode* node = lilv_new_uri (world.world, kind);
                EXPECT_TRUE (lilv_port_is_a (plugin, found, node)) << c.name << " " << port.symbol << " " << kind;
                lilv_node_free (node);
            }
        }

        // The threshold's range and default are the knob's; the switch starts on.
        std::vector<float> minimum (c.ports.size()), maximum (c.ports.size()), defaults (c.ports.size());
        // Fills one slot per port. The vectors are sized to c.ports.size(), which the assertion
        // above tied to the real port count, so lilv writes only within them.
        lilv_plugin_get_port_ranges_float (plugin, minimum.data(), maximum.data(), defaults.data());
        // The three controls come last. The threshold is therefore at 7 - 3 = 4 in the stereo
        // edition and 5 - 3 = 2 in the mono one, with "on" and "enabled" at the next two indices.
        const auto thresholdIndex = c.ports.size() - 3;
        EXPECT_EQ (minimum[thresholdIndex], -100.0f);
        EXPECT_EQ (maximum[thresholdIndex], 0.0f);
        EXPECT_EQ (defaults[thresholdIndex], -42.05f);
        EXPECT_EQ (defaults[thresholdIndex + 1], 1.0f);
        EXPECT_EQ (defaults[thresholdIndex + 2], 1.0f);
        LilvNode* db = lilv_new_uri (world.world, "http://lv2plug.in/ns/extensions/units#db");
        LilvNode* unit = lilv_new_uri (world.world, "http://lv2plug.in/ns/extensions/units#unit");
        // Null when the port has no unit at all, which the check below counts as a failure rather
        // than dereferencing.
        LilvNodes* units =
            lilv_port_get_value (plugin, lilv_plugin_get_port_by_index (plugin, static_cast<uint32_t> (thresholdIndex)), unit);
        EXPECT_TRUE (units != nullptr && lilv_nodes_contains (units, db)) << c.name;
        lilv_nodes_free (units);
        lilv_node_free (unit);
        lilv_node_free (db);

        LilvNode* enabledDesignation = lilv_new_uri (world.world, LV2_CORE__enabled);
        LilvNode* controlInput = lilv_new_uri (world.world, LILV_URI_INPUT_PORT);
        // The host-bypass port must be found by its lv2:enabled designation, not only by symbol,
        // and it must be the "enabled" port.
        const auto* designated = lilv_plugin_get_port_by_designation (plugin, controlInput, enabledDesignation);
        EXPECT_TRUE (designated != nullptr && nodeText (lilv_port_get_symbol (plugin, designated)) == "enabled") << c.name;
        lilv_node_free (controlInput);
        lilv_node_free (enabledDesignation);

        LilvUIs* uis = lilv_plugin_get_uis (plugin);
        // Exactly one user interface is declared for each edition.
        EXPECT_EQ (lilv_uis_size (uis), 1u) << c.name;
        lilv_uis_free (uis);
    }
}

// Every sample rate a host may pick, mixed block sizes (0 and 1 included), both
// editions: bit for bit the model, each channel gated on its own.
TEST_F (Lv2Plugin, GatesExactlyAsTheReferenceModel)
{
    // Each case pairs an edition with a sample rate and a signal generator; the instance and the
    // reference are both prepared at that rate.
    struct Case
    {
        const char* name;
        lv2host::Edition edition;
        double sampleRate;
        testsignals::Signal signal;
    };
    const std::vector<Case> cases {
        { "bursts at 44.1 kHz", lv2host::stereoEdition(), 44100.0, testsignals::bursts() },
        { "bursts at 48 kHz", lv2host::stereoEdition(), 48000.0, testsignals::bursts() },
        { "independent stereo at 96 kHz", lv2host::stereoEdition(), 96000.0, testsignals::independentStereo() },
        { "quiet tone at 48 kHz", lv2host::stereoEdition(), 48000.0, testsignals::steadyTone (0.001) },
        { "silence at 44.1 kHz", lv2host::stereoEdition(), 44100.0, testsignals::silence() },
        { "mono bursts at 48 kHz", lv2host::monoEdition(), 48000.0, testsignals::bursts() },
        { "mono bursts at 96 kHz", lv2host::monoEdition(), 96000.0, testsignals::bursts() }
    };
    for (const auto& c : cases)
    {
        // 4096 is the largest block in the size list below, so no run exceeds the length the
        // instance was made for.
        lv2host::Instance instance (world, c.edition, c.sampleRate, 4096);
        ASSERT_TRUE (instance.isValid()) << c.name;
        ReferenceGate reference;
        reference.prepare (c.sampleRate, instance.channels());
        std::int64_t position = 0;
        // 96 blocks cycle the eight sizes 12 times. One cycle is 512+1+7+4096+0+33+2+4000 = 8651
        // samples, so 103812 samples are compared in all.
        EXPECT_EQ (
            compareWithReference (instance, reference, c.signal, c.sampleRate, { 512, 1, 7, 4096, 0, 33, 2, 4000 }, 96, position),
            "")
            << c.name;
    }
}

// A mono track on the stereo edition (one signal in the first input): gated on its
// own, exactly as the mono edition and the mono VST3 gate it.
TEST_F (Lv2Plugin, EachChannelIsGatedOnItsOwnAsAMonoGateWould)
{
    lv2host::Instance instance (world, lv2host::stereoEdition(), 48000.0, 512);
    ASSERT_TRUE (instance.isValid());
    ReferenceGate mono;
    // A one-channel reference: the left output must equal what a mono gate makes of the left input
    // alone.
    mono.prepare (48000.0, 1);
    const auto signal = testsignals::bursts();
    std::vector<float> left (512), right (512), outLeft (512), outRight (512);
    // Runs 94 blocks of 512, from position 0 through 47616, so the signal covers a little over a
    // second.
    for (std::int64_t position = 0; position < 48000; position += 512)
    {
        for (int i = 0; i < 512; ++i)
        {
            left[static_cast<size_t> (i)] = signal (0, position + i, 48000.0);
            // The right channel carries loud noise unrelated to the left. Only the left is
            // checked, so a gate that let the right channel's level open or hold the left one
            // would fail here.
            right[static_cast<size_t> (i)] = 0.8f * testsignals::noise (position + i, 1);
        }
        instance.run ({ left.data(), right.data() }, { outLeft.data(), outRight.data() }, 512);
        for (int i = 0; i < 512; ++i)
        {
            // The mono reference is fed each left sample once, in order, so its state follows the
            // instance's left channel exactly.
            const auto expected = mono.processSample (0, left[static_cast<size_t> (i)]);
            ASSERT_EQ (std::memcmp (&outLeft[static_cast<size_t> (i)], &expected, sizeof (float)), 0)
                << "sample " << position + i;
        }
    }
}

// A value the host writes to the threshold port reaches the gate in that very run,
// whenever it comes; each edition sounds as the model switched at the same sample.
TEST_F (Lv2Plugin, ThresholdPortReachesTheGateInThatRun)
{
    for (const auto& edition : { lv2host::stereoEdition(), lv2host::monoEdition() })
    {
        lv2host::Instance instance (world, edition, 48000.0, 4096);
        ASSERT_TRUE (instance.isValid());
        ReferenceGate reference;
        reference.prepare (48000.0, instance.channels());
        std::int64_t position = 0;
        const auto signal = testsignals::bursts();
        // The list includes both ends of the port's range (-100 and 0) and values between the
        // common ones.
        for (const auto thresholdDb : { -60.0f, -42.05f, -12.5f, -100.0f, 0.0f, -71.3f })
        {
            // The port and the reference change at the same sample position, just before the next
            // run, so both switch at the same point in the signal.
            instance.threshold = thresholdDb;
            reference.setThreshold (thresholdDb);
            // Six blocks of 1000, 7 and 333 in turn (2680 samples) per threshold. position carries
            // over, so each change lands part-way through the signal with the gate's state kept.
            EXPECT_EQ (compareWithReference (instance, reference, signal, 48000.0, { 1000, 7, 333 }, 6, position), "")
                << edition.uri << " at " << thresholdDb;
        }
    }
}

// The pedal's switch off, or the host's bypass (enabled 0): audio passes bit for bit;
// back on, the gate carries on as the model does.
TEST_F (Lv2Plugin, SwitchOffAndHostBypassPassAudioUntouched)
{
    struct Case
    {
        const char* name;
        // A pointer to the Instance member, so one body tests either the pedal's switch or the
        // host's bypass port.
        float lv2host::Instance::*port;
    };
    for (const auto& c : { Case { "switch off", &lv2host::Instance::on }, Case { "host bypass", &lv2host::Instance::enabled } })
        for (const auto& edition : { lv2host::stereoEdition(), lv2host::monoEdition() })
        {
            lv2host::Instance instance (world, edition, 48000.0, 4096);
            ASSERT_TRUE (instance.isValid());
            // Hiss at a small amplitude, per channel, on the fixture's 48 kHz timeline.
            const auto hiss = [] (int channel, std::int64_t i, double) { return 0.0005f * testsignals::noise (i, channel); };
            // Port value 0 means off for "on" and bypassed for "enabled": 300 samples must come
            // out bit-for-bit as they went in.
            instance.*c.port = 0.0f;
            EXPECT_TRUE (passedUntouched (runBlock (instance, hiss, 0, 300))) << c.name << " " << edition.uri;
            instance.*c.port = 1.0f;
            // Back at 1, at least one sample of the next 4000 must differ from its input, so the
            // gate acts on the hiss again. Position continues at 300.
            EXPECT_FALSE (passedUntouched (runBlock (instance, hiss, 300, 4000))) << c.name << " " << edition.uri;
        }
}

// The saved state holds the VST3's 8 bytes, and they agree with the ports the host
// set: the same values a session keeps for the ports.
TEST_F (Lv2Plugin, SessionStateHoldsTheVst3BytesInStepWithThePorts)
{
    for (const auto& edition : { lv2host::stereoEdition(), lv2host::monoEdition() })
    {
        lv2host::Instance instance (world, edition, 48000.0, 512);
        ASSERT_TRUE (instance.isValid());
        // A short silent run before saving, as a host would do, so the saved bytes are those of an
        // instance that has run once with its default ports.
        runBlock (instance, testsignals::silence(), 0, 64);
        EXPECT_EQ (savedBytes (instance.saveState()), (Bytes { 0x33, 0x33, 0x28, 0xC2, 0x00, 0x00, 0x80, 0x3F })) << edition.uri;

        instance.threshold = -55.5f;
        instance.on = 0.0f;
        // The new port values are set and then taken by a run before the save.
        runBlock (instance, testsignals::silence(), 64, 64);
        const auto session = instance.saveState();
        EXPECT_EQ (savedBytes (session), stateBytes (-55.5f, false)) << session;
        // The session text must also carry the threshold port's own value. The regex allows any
        // whitespace and an optional opening quote before -55.5, however the value is written out.
        EXPECT_TRUE (std::regex_search (session, std::regex ("\"threshold\"\\s*;\\s*pset:value \"?-55\\.5"))) << session;
    }
}

// A session saved with a threshold and the switch, reopened in a fresh instance (no
// editor): it saves the same bytes and sounds as saved from the first block.
TEST_F (Lv2Plugin, ReopenedSessionSoundsAsSaved)
{
    struct Case
    {
        float thresholdDb;
        bool on;
    };
    for (const auto& edition : { lv2host::stereoEdition(), lv2host::monoEdition() })
        for (const auto c : { Case { -70.0f, true }, Case { -12.5f, true }, Case { -30.0f, false } })
        {
            // The session outlives the first instance. The inner scope destroys that instance
            // before the second one restores, so nothing is shared between them but the text.
            std::string session;
            {
                lv2host::Instance first (world, edition, 48000.0, 512);
                ASSERT_TRUE (first.isValid());
                first.threshold = c.thresholdDb;
                first.on = c.on ? 1.0f : 0.0f;
                // 16 samples are enough for the run to take the ports before saving.
                runBlock (first, testsignals::silence(), 0, 16);
                session = first.saveState();
            }
            EXPECT_EQ (savedBytes (session), stateBytes (c.thresholdDb, c.on));

            lv2host::Instance reopened (world, edition, 48000.0, 512);
            ASSERT_TRUE (reopened.restoreState (session));
            // The restore sets the threshold port as well as the gate.
            EXPECT_EQ (reopened.threshold, c.thresholdDb);
            EXPECT_EQ (savedBytes (reopened.saveState()), stateBytes (c.thresholdDb, c.on));

            if (c.on)
            {
                // A reference built at the saved threshold must match from sample 0, so the
                // restored setting is in force from the very first block (40 blocks of 512).
                ReferenceGate reference (c.thresholdDb);
                reference.prepare (48000.0, reopened.channels());
                std::int64_t position = 0;
                EXPECT_EQ (compareWithReference (reopened, reference, testsignals::bursts(), 48000.0, { 512 }, 40, position), "")
                    << c.thresholdDb;
            }
            else
                EXPECT_TRUE (passedUntouched (runBlock (reopened, testsignals::bursts(), 0, 512)));
        }
}

// A session saved by the earlier LV2 edition holds the 8 bytes and the ports that
// edition had, not the threshold and switch ports: it sounds as saved, and the ports
// take over once the host changes them.
TEST_F (Lv2Plugin, SessionOfTheEarlierEditionSoundsAsSaved)
{
    // A session text in the form the earlier edition saved, with its ports "enabled" and
    // "freeWheeling" and a state string under the plug-in's StateString key. The stored string is
    // replaced below.
    const std::string earlier = "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
                                "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                                "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                                "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                                "@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .\n\n"
                                "<urn:velmarind:session-state>\n"
                                "\ta pset:Preset ;\n"
                                "\tlv2:appliesTo <" +
                                lv2host::pluginUri() +
                                "> ;\n"
                                "\tlv2:port [ lv2:symbol \"enabled\" ; pset:value \"1.0\"^^xsd:float ] ,\n"
                                "\t\t[ lv2:symbol \"freeWheeling\" ; pset:value \"0.0\"^^xsd:float ] ;\n"
                                "\tstate:state [ <" +
                                lv2host::pluginUri() + ":StateString> \"8.MzMzMzMzMzMzMzMzMzMz\" ] .\n";
    lv2host::Instance instance (world, lv2host::stereoEdition(), 48000.0, 512);
    ASSERT_TRUE (instance.isValid());
    // withSavedBytes puts the bytes for -61 dB, on, in place of the text's state string, so the
    // restore must take the gate's setting from the bytes alone.
    ASSERT_TRUE (instance.restoreState (withSavedBytes (earlier, stateBytes (-61.0f, true))));
    EXPECT_EQ (savedBytes (instance.saveState()), stateBytes (-61.0f, true));

    ReferenceGate reference (-61.0f);
    reference.prepare (48000.0, 2);
    std::int64_t position = 0;
    // 20 blocks of 512 at -61 dB, as the bytes say, even though the text has no threshold port.
    EXPECT_EQ (compareWithReference (instance, reference, testsignals::bursts(), 48000.0, { 512 }, 20, position), "");

    // Once the host writes the threshold port, it wins over the restored bytes. The reference
    // follows at the same sample, and position carries on so the comparison is continuous.
    instance.threshold = -20.0f;
    reference.setThreshold (-20.0f);
    EXPECT_EQ (compareWithReference (instance, reference, testsignals::bursts(), 48000.0, { 512 }, 20, position), "");
    // The saved bytes now follow the port.
    EXPECT_EQ (savedBytes (instance.saveState()), stateBytes (-20.0f, true));
}

// Hosts that offer no features, leave ports unconnected or call in unusual orders get
// the gate's own sound on what they do connect, silence for a missing input, and
// never a crash or a write through a null pointer.
TEST_F (Lv2Plugin, UnusualHostsGetSafeAudio)
{
    const auto signal = testsignals::bursts();
    // A reference prepared for stereo at 48 kHz, by default at the threshold the plug-in's port
    // declares as its default.
    const auto fresh = [] (float thresholdDb = -42.05f)
    {
        ReferenceGate reference (thresholdDb);
        reference.prepare (48000.0, 2);
        return reference;
    };

    {
        SCOPED_TRACE ("no features, never activated, control ports never connected");
        // The features array holds only its terminating null: the plug-in is given no host
        // features at all.
        LV2_Feature* const noFeatures[] { nullptr };
        // Instantiated through lilv directly, not through lv2host::Instance, so no activate call
        // is made and no control port is connected.
        auto* raw = lilv_plugin_instantiate (world.plugin, 48000.0, noFeatures);
        ASSERT_NE (raw, nullptr);
        std::vector<float> in (5000), out0 (5000), out1 (5000);
        for (int i = 0; i < 5000; ++i)
            in[static_cast<size_t> (i)] = signal (0, i, 48000.0);
        // The same input buffer feeds both channels, so both outputs must come out identical. With
        // no control port connected, the gate must sound as at its default threshold.
        lilv_instance_connect_port (raw, 0, in.data());
        lilv_instance_connect_port (raw, 1, in.data());
        lilv_instance_connect_port (raw, 2, out0.data());
        lilv_instance_connect_port (raw, 3, out1.data());
        lilv_instance_run (raw, 5000);
        auto reference = fresh();
        for (int i = 0; i < 5000; ++i)
        {
            // Only channel 0 is checked against the reference; channel 1 is checked against
            // channel 0 after the loop.
            const auto expected = reference.processSample (0, in[static_cast<size_t> (i)]);
            ASSERT_EQ (std::memcmp (&out0[static_cast<size_t> (i)], &expected, sizeof (float)), 0) << "sample " << i;
        }
        EXPECT_EQ (out0, out1);
        lilv_instance_free (raw);
    }

    {
        SCOPED_TRACE ("an input and an output left unconnected, blocks longer than the plug-in's own room, zero-length runs");
        // Made for blocks of 10000 samples and with HostFeatures::none. The runs below use that
        // full length.
        lv2host::Instance instance (world, lv2host::stereoEdition(), 48000.0, 10000, lv2host::HostFeatures::none);
        ASSERT_TRUE (instance.isValid());
        // The first output starts at 1.0, so an all-zero result shows the plug-in really wrote
        // silence there.
        std::vector<float> in (10000), out1 (10000, 1.0f), out2 (10000);
        instance.connect ("audio_in_1", nullptr);
        instance.connect ("audio_out_1", out1.data());
        instance.connect ("audio_in_2", in.data());
        instance.connect ("audio_out_2", nullptr);
        // At this point the connected input buffer still holds zeros.
        lilv_instance_run (instance.handle(), 10000);
        EXPECT_EQ (out1, std::vector<float> (10000, 0.0f)) << "a missing input is silence";

        // The second channel's output goes nowhere: connect it again and compare.
        instance.connect ("audio_out_2", out2.data());
        auto reference = fresh();
        std::int64_t position = 0;
        // Zero-length runs come before and between the full-length ones; they must write nothing
        // and must not upset the gate's state.
        for (const auto n : { 0, 10000, 0, 0, 9999 })
        {
            for (int i = 0; i < n; ++i)
                in[static_cast<size_t> (i)] = signal (1, position + i, 48000.0);
            lilv_instance_run (instance.handle(), static_cast<uint32_t> (n));
            for (int i = 0; i < n; ++i)
            {
                // Channel 0 has no input, so the reference is fed silence there. Calling it for
                // each sample keeps the same order of calls as the plug-in's two channels.
                reference.processSample (0, 0.0f);
                const auto expected = reference.processSample (1, in[static_cast<size_t> (i)]);
                ASSERT_EQ (std::memcmp (&out2[static_cast<size_t> (i)], &expected, sizeof (float)), 0)
                    << "sample " << position + i;
            }
            position += n;
        }
    }

    {
        SCOPED_TRACE ("activated and deactivated again and again, control ports disconnected midway");
        lv2host::Instance instance (world, lv2host::stereoEdition(), 48000.0, 512);
        ASSERT_TRUE (instance.isValid());
        instance.threshold = -70.0f;
        runBlock (instance, signal, 0, 512);
        // Three rounds of deactivate then activate twice: activate is called again without a
        // deactivate in between.
        for (int i = 0; i < 3; ++i)
        {
            lilv_instance_deactivate (instance.handle());
            lilv_instance_activate (instance.handle());
            lilv_instance_activate (instance.handle());
        }
        // All three control ports are disconnected, so from here on the gate must keep the values
        // it last took.
        instance.connect ("threshold", nullptr);
        instance.connect ("on", nullptr);
        instance.connect ("enabled", nullptr);
        auto reference = fresh (-70.0f); // the gate starts afresh and keeps the last threshold it had
        std::int64_t position = 0;
        // 8 blocks alternating 512 and 3 samples.
        EXPECT_EQ (compareWithReference (instance, reference, signal, 48000.0, { 512, 3 }, 8, position), "");
    }
}

TEST_F (Lv2Plugin, DamagedStatesRestoreSafely)
{
    // A real instance's saved text serves as the template for every damaged case.
    lv2host::Instance donor (world, lv2host::stereoEdition(), 48000.0, 512);
    ASSERT_TRUE (donor.isValid());
    // A state of the first edition, whose bytes set the gate.
    const auto good = withSavedBytes (lv2host::withoutPortsHoldMark (donor.saveState()), stateBytes (-60.0f, true));
    const auto defaults = stateBytes (-42.05f, true);
    const auto emptyBlob = stateBytes (0.0f, false); // what the processor takes from too few bytes

    struct Case
    {
        const char* name;
        std::string turtle;
        Bytes expected; // what the instance saves afterwards
    };
    // Each case pairs a damaged session text with the 8 bytes the instance must save after
    // restoring it.
    const std::vector<Case> cases {
        { "three bytes", withSavedBytes (good, { 0x00, 0x00, 0x70 }), emptyBlob },
        { "empty", withSavedBytes (good, {}), emptyBlob },
        { "not base64", std::regex_replace (good, std::regex ("(StateString>\\s+)\"[^\"]*\""), "$1\"#!?~ not <base64> at all\""),
          defaults },
        { "NaN threshold, on", withSavedBytes (good, stateBytes (std::nanf (""), true)), stateBytes (std::nanf (""), true) },
        { "minus infinity", withSavedBytes (good, stateBytes (-INFINITY, true)), stateBytes (-INFINITY, true) },
        { "a number, not text", std::regex_replace (good, std::regex ("(StateString>\\s+)\"[^\"]*\""), "$1 42"), defaults },
        { "no state of ours", std::regex_replace (good, std::regex ("<[^>]*StateString>"), "<urn:someone:else>"), defaults },
        { "long blob", withSavedBytes (good, Bytes (4000, 0x41)), Bytes { 0x41, 0x41, 0x41, 0x41, 0x00, 0x00, 0x80, 0x3F } },
    };
    for (const auto& c : cases)
    {
        lv2host::Instance instance (world, lv2host::stereoEdition(), 48000.0, 512);
        ASSERT_TRUE (instance.isValid());
        // The restore's result is not checked. What counts is the state the instance is in
        // afterwards, as shown by what it saves.
        instance.restoreState (c.turtle);
        const auto saved = savedBytes (instance.saveState());
        // Compares only as many bytes as both vectors hold, so a saved state of the wrong size
        // cannot be read past its end. The next line fails on the size. Byte comparison also lets
        // the NaN case match.
        EXPECT_EQ (std::memcmp (saved.data(), c.expected.data(), std::min (saved.size(), c.expected.size())), 0) << c.name;
        EXPECT_EQ (saved.size(), 8u) << c.name;

        std::vector<float> in (512), out0 (512), out1 (512);
        // 20 blocks of the same input on both channels. Every left output sample must be finite,
        // even after a NaN or minus-infinity threshold was restored.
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

// What a damaged or hostile session file may hand back as the saved text: any bytes,
// with or without a NUL. A text the plug-in wrote is restored (with or without its
// NUL, whatever follows one); anything else is refused, and the gate keeps what it had.
TEST_F (Lv2Plugin, SavedTextIsReadAsUntrustedInput)
{
    // The exact text the plug-in writes for -61 dB with the switch on; the good cases below are
    // built from it.
    const auto text = lv2host::stateText (stateBytes (-61.0f, true));
    // The URID of atom:String. The last case sends the same bytes under the atom:Int type, which
    // must be refused.
    const auto stringType = world.urids.toUrid (LV2_ATOM__String);
    // A different setting restored first, so a refused text shows up as this one still being saved
    // afterwards.
    const auto before = stateBytes (-60.0f, false);
    struct Case
    {
        const char* name;
        std::string bytes;
        uint32_t type;
        bool restored;
    };
    const std::vector<Case> cases {
        { "the text with its NUL", text + '\0', stringType, true },
        { "the text without a NUL", text, stringType, true },
        { "the text, a NUL and junk", text + '\0' + "\xC3junk", stringType, true },
        { "a lone lead byte of UTF-8", "\xC3", stringType, false },
        { "a lone lead byte and a NUL", std::string ("\xF0\0", 2), stringType, false },
        { "a count of 10^23", "99999999999999999999999.abc", stringType, false },
        { "a negative count", "-1.abc", stringType, false },
        { "4 GiB claimed in one character", "4294967296.a", stringType, false },
        { "more bytes claimed than written", "8.MzMz", stringType, false },
        { "no dot", "MzMzMzMzMzMz", stringType, false },
        { "no count", ".MzMzMzMzMzMz", stringType, false },
        { "a character outside the alphabet", text.substr (0, 5) + "/" + text.substr (6), stringType, false },
        { "nothing at all", "", stringType, false },
        { "not a string", text + '\0', world.urids.toUrid (LV2_ATOM__Int), false },
    };
    for (const auto& edition : { lv2host::stereoEdition(), lv2host::monoEdition() })
        for (const auto& c : cases)
        {
            lv2host::Instance instance (world, edition, 48000.0, 512);
            ASSERT_TRUE (instance.isValid());
            // Must succeed, or the test could not tell a refused restore from one that never took
            // hold.
            ASSERT_EQ (instance.restoreText (lv2host::stateText (before), stringType), LV2_STATE_SUCCESS);
            const auto status = instance.restoreText (c.bytes, c.type);
            // Only LV2_STATE_SUCCESS counts as restored. Any other status must come with the
            // earlier setting unchanged, as the next line checks.
            EXPECT_EQ (status == LV2_STATE_SUCCESS, c.restored) << c.name << ": status " << status;
            EXPECT_EQ (savedBytes (instance.saveState()), c.restored ? stateBytes (-61.0f, true) : before) << c.name;
        }
}

// A host may save the moment it has set a port, before any run() has taken it (its
// engine stopped, a preset saved from a deactivated plug-in, a script that sets and
// saves): the state holds what the ports show, and a session reopened with its ports
// restored sounds as they show.
TEST_F (Lv2Plugin, StateSavedBeforeARunHoldsWhatThePortsShow)
{
    struct Case
    {
        const char* name;
        bool ranBefore;
        float thresholdDb;
        bool on;
    };
    const std::vector<Case> cases { { "set on a new instance", false, -3.0f, true },
                                    { "set after a run", true, -3.0f, true },
                                    { "switched off after a run", true, -42.05f, false },
                                    { "both set after a run", true, -77.5f, false } };
    for (const auto& edition : { lv2host::stereoEdition(), lv2host::monoEdition() })
        for (const auto& c : cases)
        {
            std::string session;
            {
                lv2host::Instance first (world, edition, 48000.0, 512);
                ASSERT_TRUE (first.isValid());
                // Half the cases save from an instance that has run once; the other half save from
                // one that never has.
                if (c.ranBefore)
                    runBlock (first, testsignals::silence(), 0, 64);
                first.threshold = c.thresholdDb;
                first.on = c.on ? 1.0f : 0.0f;
                // Saved with no run after the ports were set, so the plug-in's state must come
                // from the port values themselves.
                session = first.saveState();
            }
            EXPECT_EQ (savedBytes (session), stateBytes (c.thresholdDb, c.on)) << c.name;

            lv2host::Instance reopened (world, edition, 48000.0, 512);
            ASSERT_TRUE (reopened.restoreState (session));
            // The reopened instance's threshold port shows the saved value.
            EXPECT_EQ (reopened.threshold, c.thresholdDb) << c.name;
            if (c.on)
            {
                ReferenceGate reference (c.thresholdDb);
                reference.prepare (48000.0, reopened.channels());
                std::int64_t position = 0;
                EXPECT_EQ (compareWithReference (reopened, reference, testsignals::bursts(), 48000.0, { 512 }, 20, position), "")
                    << c.name;
            }
            else
                EXPECT_TRUE (passedUntouched (runBlock (reopened, testsignals::bursts(), 0, 512))) << c.name;
        }
}

// A host may keep its controls' values in its own memory until its next cycle writes
// them to the ports (Ardour does), so a session it saves right after a change holds
// older bytes than ports. Reopened, it sounds as its ports show whenever the host
// writes them: through lilv with the state, before the state, or after it; and a save
// before the first run holds them too.
TEST_F (Lv2Plugin, ReopenedSessionSoundsAsItsPortsShow)
{
    using Ports = lv2host::Instance::Ports;
    struct Case
    {
        const char* name;
        Ports ports;
        bool hostWritesBeforeRestore;
    };
    // lilv may restore the ports together with the state (fromTheState), or the host may write
    // them itself before or after the restore (leftToTheHost).
    const std::vector<Case> cases { { "ports restored by lilv", Ports::fromTheState, false },
                                    { "ports written before the state", Ports::leftToTheHost, true },
                                    { "ports written after the state", Ports::leftToTheHost, false } };
    struct Settings
    {
        float thresholdDb;
        bool on;
    };
    for (const auto& edition : { lv2host::stereoEdition(), lv2host::monoEdition() })
        for (const auto ports : { Settings { -3.0f, true }, Settings { -42.05f, false } })
            for (const auto& c : cases)
            {
                std::string session;
                {
                    lv2host::Instance first (world, edition, 48000.0, 512);
                    ASSERT_TRUE (first.isValid());
                    first.threshold = ports.thresholdDb;
                    first.on = ports.on ? 1.0f : 0.0f;
                    // The saved bytes are replaced with -61 dB and the opposite switch, so bytes
                    // and ports disagree. Every check below expects the ports to win.
                    session = withSavedBytes (first.saveState(), stateBytes (-61.0f, ! ports.on));
                }

                lv2host::Instance reopened (world, edition, 48000.0, 512);
                ASSERT_TRUE (reopened.isValid());
                // The reopened instance has already run once, as a host that loads a session into
                // a running plug-in would have.
                runBlock (reopened, testsignals::silence(), 0, 64);
                const auto writePorts = [&]
                {
                    reopened.threshold = ports.thresholdDb;
                    reopened.on = ports.on ? 1.0f : 0.0f;
                };
                if (c.hostWritesBeforeRestore)
                    writePorts();
                ASSERT_TRUE (reopened.restoreState (session, c.ports)) << c.name;
                // The host writes its ports after the state only when lilv did not restore them
                // and the host did not write them first.
                if (c.ports == Ports::leftToTheHost && ! c.hostWritesBeforeRestore)
                    writePorts();
                // Whichever order was used, the saved bytes must match the ports, not the -61 dB
                // bytes in the text.
                EXPECT_EQ (savedBytes (reopened.saveState()), stateBytes (ports.thresholdDb, ports.on)) << c.name;

                if (ports.on)
                {
                    ReferenceGate reference (ports.thresholdDb);
                    reference.prepare (48000.0, reopened.channels());
                    std::int64_t position = 0;
                    EXPECT_EQ (compareWithReference (reopened, reference, testsignals::bursts(), 48000.0, { 512 }, 20, position),
                               "")
                        << c.name << " " << edition.uri;
                }
                else
                    EXPECT_TRUE (passedUntouched (runBlock (reopened, testsignals::bursts(), 0, 512))) << c.name;
            }
}

// The state interface lets a host save on one thread while its audio thread runs the
// plug-in and writes the control ports (here atomically, as a careful host does): every
// state saved holds a threshold and a switch the host set, and the threads share
// nothing unsynchronised (the ThreadSanitizer tree runs this).
TEST_F (Lv2Plugin, SavesBesideRun)
{
    lv2host::Instance instance (world, lv2host::stereoEdition(), 48000.0, 512);
    ASSERT_TRUE (instance.isValid());
    std::atomic<bool> running { true };
    std::thread audio (
        [&]
        {
            // 3000 runs of 64 samples. Each run is preceded by new port values: the threshold
            // alternates between -60 and -20, and the switch is off on every third block.
            for (int block = 0; block < 3000; ++block)
            {
                auto threshold = block % 2 == 0 ? -60.0f : -20.0f;
                auto on = block % 3 == 0 ? 0.0f : 1.0f;
                // GCC's atomic builtins store the floats without a data race against the saving
                // thread's reads; relaxed order suffices since each value is checked on its own.
                __atomic_store (&instance.threshold, &threshold, __ATOMIC_RELAXED);
                __atomic_store (&instance.on, &on, __ATOMIC_RELAXED);
                runBlock (instance, testsignals::bursts(), block * 64, 64);
            }
            running = false;
        });

    // Every threshold and switch pair the audio thread writes, plus the default state a save can
    // catch before the first run takes any port.
    const std::set<Bytes> possible { stateBytes (-42.05f, true), stateBytes (-60.0f, false), stateBytes (-60.0f, true),
                                     stateBytes (-20.0f, false), stateBytes (-20.0f, true) };
    int saves = 0;
    // Keeps saving until the audio thread has finished, and saves at least once even if it
    // finished first.
    for (; running || saves == 0; ++saves)
    {
        // Each save's text is turned back into its 8 bytes, which must be one of the possible
        // states, not a mix of two.
        const auto saved = lv2host::bytesOfText (instance.saveText());
        ASSERT_EQ (possible.count (saved), 1u) << "save " << saves;
    }
    audio.join();
    // More than one save shows that saving really overlapped with the runs.
    EXPECT_GT (saves, 1);
}

// Hosts may give audio ports shared buffers: any input may share any output's buffer,
// and inputs may share one. Every such wiring gates each channel exactly as separate
// buffers do. A wiring names a buffer for each port: inputs first, then outputs.
TEST_F (Lv2Plugin, SharedBuffersGateAsSeparateOnes)
{
    struct Case
    {
        const char* name;
        lv2host::Edition edition;
        // The buffer index for each port: the inputs first, then the outputs. For stereo that is
        // audio_in_1, audio_in_2, audio_out_1, audio_out_2.
        std::vector<int> buffers;
    };
    const std::vector<Case> cases {
        { "separate", lv2host::stereoEdition(), { 0, 1, 2, 3 } },
        { "in place on both channels", lv2host::stereoEdition(), { 0, 1, 0, 1 } },
        { "the second input on the first output", lv2host::stereoEdition(), { 0, 1, 1, 2 } },
        { "the first input on the second output", lv2host::stereoEdition(), { 0, 1, 2, 0 } },
        { "crossed", lv2host::stereoEdition(), { 0, 1, 1, 0 } },
        { "both inputs on one buffer", lv2host::stereoEdition(), { 0, 0, 1, 2 } },
        { "both inputs on the first output", lv2host::stereoEdition(), { 0, 0, 0, 1 } },
        { "both inputs on the second output", lv2host::stereoEdition(), { 0, 0, 1, 0 } },
        { "the first channel in place, the second input on it too", lv2host::stereoEdition(), { 0, 0, 0, 2 } },
        { "mono, separate", lv2host::monoEdition(), { 0, 1 } },
        { "mono, in place", lv2host::monoEdition(), { 0, 0 } },
    };
    const auto signal = testsignals::independentStereo();
    for (const auto& c : cases)
    {
        lv2host::Instance instance (world, c.edition, 48000.0, 4096);
        ASSERT_TRUE (instance.isValid()) << c.name;
        const auto channels = static_cast<size_t> (c.edition.channels);
        // Four buffers of 4096 samples cover every index the wirings use and the longest run
        // below.
        std::vector<std::vector<float>> buffers (4, std::vector<float> (4096));
        // Takes a port position in the wiring and returns its buffer, so ports sharing an index
        // share memory.
        const auto bufferOf = [&] (size_t port) { return buffers[static_cast<size_t> (c.buffers[port])].data(); };
        for (size_t ch = 0; ch < channels; ++ch)
        {
            const auto n = std::to_string (ch + 1);
            instance.connect (("audio_in_" + n).c_str(), bufferOf (ch));
            // The output of channel ch is at position channels + ch in the wiring.
            instance.connect (("audio_out_" + n).c_str(), bufferOf (channels + ch));
        }
        ReferenceGate reference;
        reference.prepare (48000.0, static_cast<int> (channels));

        std::int64_t position = 0;
        // The sizes include the full 4096 and a zero-length run.
        for (const auto n : { 512, 4096, 7, 1000, 0, 333 })
        {
            // Each input buffer holds the signal of the first channel that reads it.
            std::vector<std::vector<float>> in (channels);
            // Filled from the last channel down, so where inputs share a buffer the first
            // channel's signal is the one left. For { 0, 0, 1, 2 }, channel 1 writes buffer 0,
            // then channel 0 overwrites it, and both inputs read channel 0's signal.
            for (size_t ch = channels; ch-- > 0;)
                for (int i = 0; i < n; ++i)
                    bufferOf (ch)[i] = signal (static_cast<int> (ch), position + i, 48000.0);
            // Copies what each input holds before the run, since writing an output may overwrite a
            // shared input buffer.
            for (size_t ch = 0; ch < channels; ++ch)
                in[ch].assign (bufferOf (ch), bufferOf (ch) + n);

            lilv_instance_run (instance.handle(), static_cast<uint32_t> (n));
            for (size_t ch = 0; ch < channels; ++ch)
                for (int i = 0; i < n; ++i)
                {
                    // The expectation comes from the copied inputs, so it is independent of what
                    // the run did to the shared buffers.
                    const auto expected = reference.processSample (static_cast<int> (ch), in[ch][static_cast<size_t> (i)]);
                    // Each output is read through its own wiring, after the run has finished with
                    // every buffer.
                    ASSERT_EQ (std::memcmp (&bufferOf (channels + ch)[i], &expected, sizeof (float)), 0)
                        << c.name << ": channel " << ch << " sample " << position + i;
                }
            position += n;
        }
    }
}

TEST (Lv2Tools, Lv2infoShowsBothEditions)
{
    lv2host::World world; // sets LV2_PATH to the private copy of the bundle
    struct Case
    {
        lv2host::Edition edition;
        const char* name;
        const char* lastAudioOutput;
    };
    // The last audio output's symbol differs between the editions: audio_out_2 for stereo,
    // audio_out_1 for mono.
    for (const auto& c : { Case { lv2host::stereoEdition(), "Velmarind Noisegate", "audio_out_2" },
                           Case { lv2host::monoEdition(), "Velmarind Noisegate Mono", "audio_out_1" } })
    {
        // The URI is single-quoted for the shell the command runs in.
        const auto [output, status] = runCommand ("lv2info '" + c.edition.uri + "'");
        ASSERT_EQ (status, 0) << output;
        // Each line must appear exactly as lv2info prints it. The default threshold appears in
        // lv2info's six-decimal float form.
        for (const auto& expected :
             { "Name:              " + std::string (c.name) + "\n", std::string ("Class:             Gate Plugin\n"),
               std::string ("Author Email:      mailto:support@korvel-audio.com\n"),
               "Symbol:      " + std::string (c.lastAudioOutput) + "\n", std::string ("Symbol:      threshold\n"),
               std::string ("Default:     -42.049999\n"), std::string ("Symbol:      on\n"),
               std::string ("Designation: http://lv2plug.in/ns/lv2core#enabled\n") })
            EXPECT_NE (output.find (expected), std::string::npos) << "missing '" << expected << "' in:\n" << output;
        // No required features: lv2info shows no such section.
        EXPECT_EQ (output.find ("Required Features"), std::string::npos) << output;
        EXPECT_EQ (output.find ("/support@"), std::string::npos) << "the e-mail was read as a file:\n" << output;
    }
}

TEST (Lv2Tools, TurtlePassesLv2Validate)
{
    // lv2_validate splits its arguments at spaces, and the bundle's name has one: the
    // files are named from inside the bundle.
    const auto bundle = std::filesystem::path (lv2host::bundlePath());
    // A std::set keeps the names sorted, so the joined list below has a fixed order to compare
    // with.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator (bundle))
        if (entry.path().extension() == ".ttl")
            names.insert (entry.path().filename().string());
    std::string files;
    for (const auto& name : names)
        files += " " + name;
    // The bundle holds exactly these three Turtle files, so none escapes validation and no stray
    // file is present.
    ASSERT_EQ (files, " dsp.ttl manifest.ttl ui.ttl");
    // Runs from inside the bundle, so each argument is a bare file name with no space in it.
    const auto [output, status] = runCommand ("cd '" + bundle.string() + "' && lv2_validate" + files);
    EXPECT_EQ (status, 0) << output;
    // A zero status is not relied on alone: the report must also say no errors were found.
    EXPECT_NE (output.find ("Found 0 errors"), std::string::npos) << output;
    // A skipped dsp.ttl would leave the plug-in's description unvalidated while the count still
    // read zero.
    EXPECT_EQ (output.find ("Skipping file dsp.ttl"), std::string::npos) << output;
}

// The CLAP editions as a CLAP host sees them: the factory and descriptors, the
// parameters and their text, audio against the reference model (which the VST3 matches
// bit for bit), parameter events and modulation at their frame, the state, and the
// host's bypass and the pedal's switch.

#include "../ReferenceGate.h"
#include "../TestSignals.h"
#include "ClapHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <iostream>
#include <set>
#include <string>
#include <thread>

namespace
{
using claphost::EventList;
using claphost::Instance;
using claphost::stateBytes;

// Pairs a plug-in id with its channel count. The count sizes the Audio buffers and the reference
// model.
struct Edition
{
    const char* id;
    uint32_t channels;
};
const Edition stereo { claphost::stereoId, 2 };
const Edition mono { claphost::monoId, 1 };

// Per channel: the input and the output of some blocks.
struct Audio
{
    // in[c] and out[c] always have the same length, because run() offsets into both by the same
    // frame index.
    std::vector<std::vector<float>> in, out;
};

// Fills channels × n input frames from signal, starting at the absolute sample position. Calls
// with advancing positions therefore continue one signal. The outputs start zeroed at the same
// size.
Audio signalFor (const testsignals::Signal& signal, uint32_t channels, std::int64_t position, uint32_t n, double rate)
{
    Audio audio { std::vector<std::vector<float>> (channels, std::vector<float> (n)),
                  std::vector<std::vector<float>> (channels, std::vector<float> (n)) };
    for (uint32_t c = 0; c < channels; ++c)
        for (uint32_t i = 0; i < n; ++i)
            audio.in[c][i] = signal (static_cast<int> (c), position + i, rate);
    return audio;
}

// Runs frames [from, to) of the audio through the instance with the given events
// (their times relative to from).
void run (Instance& instance, Audio& audio, uint32_t from, uint32_t to, const EventList& events)
{
    // Pointers into the middle of the vectors let one Audio be processed in pieces. Each piece
    // lands at its own offset, as long as to stays within the vectors' length.
    std::vector<const float*> in;
    std::vector<float*> out;
    for (size_t c = 0; c < audio.in.size(); ++c)
    {
        in.push_back (audio.in[c].data() + from);
        out.push_back (audio.out[c].data() + from);
    }
    instance.process (in, out, to - from, events);
}

// The first sample, channel by channel, where the output differs in any bit from the
// reference model run over the same input; empty when none does.
std::string compareWithModel (const Audio& audio, ReferenceGate& model, uint32_t from, uint32_t to)
{
    // The model is called frame by frame, channel inside frame, once per sample.
    // ModulationOffsetsTheThreshold relies on this: it checks consecutive ranges against one
    // model, changing its threshold between them.
    for (uint32_t i = from; i < to; ++i)
        for (size_t c = 0; c < audio.in.size(); ++c)
        {
            const auto expected = model.processSample (static_cast<int> (c), audio.in[c][i]);
            // Bits are compared, not values, so a NaN or a zero of the other sign counts as a
            // mismatch.
            if (std::memcmp (&expected, &audio.out[c][i], sizeof (float)) != 0)
                return "channel " + std::to_string (c) + " sample " + std::to_string (i) + ": got " +
                       std::to_string (audio.out[c][i]) + ", expected " + std::to_string (expected);
        }
    // The tests compare the result with "", so an empty string means every sample matched.
    return {};
}

// Only the outputs are compared. The sizes come from a, so b must have at least as many channels
// and frames.
bool sameBits (const Audio& a, const Audio& b)
{
    for (size_t c = 0; c < a.out.size(); ++c)
        if (std::memcmp (a.out[c].data(), b.out[c].data(), a.out[c].size() * sizeof (float)) != 0)
            return false;
    return true;
}

// Each test gets its own claphost::Library, which holds the factory and entry the tests query.
class ClapPlugin : public testing::Test
{
protected:
    claphost::Library library;
};
} // namespace

TEST_F (ClapPlugin, FactoryDescribesBothEditions)
{
    ASSERT_NE (library.factory, nullptr);
    // Index 0 must be the stereo edition and index 1 the mono edition. Index 2 must return null
    // (checked below).
    ASSERT_EQ (library.factory->get_plugin_count (library.factory), 2u);
    struct Case
    {
        const char* id;
        const char* name;
        const char* layout;
    };
    for (uint32_t index = 0; index < 2; ++index)
    {
        const auto c = index == 0 ? Case { claphost::stereoId, "Velmarind Noisegate", "stereo" }
                                  : Case { claphost::monoId, "Velmarind Noisegate Mono", "mono" };
        const auto* descriptor = library.factory->get_plugin_descriptor (library.factory, index);
        ASSERT_NE (descriptor, nullptr);
        EXPECT_TRUE (clap_version_is_compatible (descriptor->clap_version));
        EXPECT_STREQ (descriptor->id, c.id);
        EXPECT_STREQ (descriptor->name, c.name);
        EXPECT_STREQ (descriptor->vendor, "Korvel Audio");
        EXPECT_STREQ (descriptor->version, "1.0.1");
        EXPECT_STREQ (descriptor->url, "https://www.korvel-audio.com");
        std::set<std::string> features;
        // The features array ends at a null entry. The loop also stops at once if the array itself
        // is null.
        for (auto* const* feature = descriptor->features; feature != nullptr && *feature != nullptr; ++feature)
            features.insert (*feature);
        // A set comparison ignores the order but fails on any missing or extra feature, and
        // duplicates collapse.
        EXPECT_EQ (features, (std::set<std::string> { "audio-effect", "gate", c.layout })) << c.id;

        Instance instance (library, c.id, 48000.0, 512);
        ASSERT_TRUE (instance.isValid()) << c.id;
        EXPECT_EQ (instance.channels, index == 0 ? 2u : 1u);
        EXPECT_EQ (instance.audioPorts->count (instance.plugin, true), 1u);
        EXPECT_EQ (instance.audioPorts->count (instance.plugin, false), 1u);
    }
    EXPECT_EQ (library.factory->get_plugin_descriptor (library.factory, 2), nullptr);
    // Asking for a plug-in with no host must give no instance.
    EXPECT_EQ (library.factory->create_plugin (library.factory, nullptr, claphost::stereoId), nullptr);
    EXPECT_EQ (library.entry->get_factory ("clap.something-else"), nullptr);
}

TEST_F (ClapPlugin, ParametersAndTheirText)
{
    Instance instance (library, claphost::stereoId, 48000.0, 512);
    ASSERT_TRUE (instance.isValid());
    ASSERT_EQ (instance.params->count (instance.plugin), 3u);
    struct Expected
    {
        clap_id id;
        const char* name;
        double min, max, defaultValue;
        uint32_t flags;
    };
    // The default threshold is the float -42.05f widened to double, so it is compared exactly with
    // what the plug-in reports. The decimal -42.05 would not match.
    const std::vector<Expected> expected {
        { claphost::threshold, "Threshold", -100.0, 0.0, static_cast<double> (-42.05f),
          CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_MODULATABLE },
        { claphost::on, "On/Off", 0.0, 1.0, 1.0, CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED },
        { claphost::bypass, "Bypass", 0.0, 1.0, 0.0, CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_BYPASS },
    };
    for (uint32_t index = 0; index < expected.size(); ++index)
    {
        clap_param_info_t info {};
        ASSERT_TRUE (instance.params->get_info (instance.plugin, index, &info));
        const auto& e = expected[index];
        EXPECT_EQ (info.id, e.id);
        EXPECT_STREQ (info.name, e.name);
        EXPECT_EQ (info.min_value, e.min);
        EXPECT_EQ (info.max_value, e.max);
        EXPECT_EQ (info.default_value, e.defaultValue) << e.name;
        EXPECT_EQ (info.flags, e.flags) << e.name;
        // No block has run yet, so each parameter must still read its default.
        EXPECT_EQ (instance.value (e.id), e.defaultValue) << e.name;
    }
    clap_param_info_t none {};
    // Index 3 is one past the three parameters, so it must be refused.
    EXPECT_FALSE (instance.params->get_info (instance.plugin, 3, &none));

    struct Text
    {
        clap_id id;
        double value;
        const char* text;
    };
    // Each value's text must parse back to within 0.005 of the value. For example, -42.05f widens
    // to about -42.0499992, its text is "-42.05 dB", and that parses back to -42.05.
    for (const auto& t : { Text { claphost::threshold, static_cast<double> (-42.05f), "-42.05 dB" },
                           Text { claphost::threshold, -100.0, "-100.00 dB" }, Text { claphost::threshold, 0.0, "0.00 dB" },
                           Text { claphost::on, 1.0, "On" }, Text { claphost::on, 0.0, "Off" },
                           Text { claphost::bypass, 1.0, "Bypassed" }, Text { claphost::bypass, 0.0, "Active" } })
    {
        char display[64] {};
        ASSERT_TRUE (instance.params->value_to_text (instance.plugin, t.id, t.value, display, sizeof display));
        EXPECT_STREQ (display, t.text);
        double back = -1.0;
        ASSERT_TRUE (instance.params->text_to_value (instance.plugin, t.id, display, &back)) << display;
        EXPECT_NEAR (back, t.value, 0.005) << display;
    }
    char tiny[4] {};
    // Four bytes cannot hold "-42.00 dB" with its terminator, so the conversion must fail rather
    // than truncate.
    EXPECT_FALSE (instance.params->value_to_text (instance.plugin, claphost::threshold, -42.0, tiny, sizeof tiny));

    struct Parse
    {
        clap_id id;
        const char* text;
        bool ok;
        double value;
    };
    // The threshold text may have surrounding spaces and a "dB" suffix. Values out of range are
    // clamped: "-250 dB" gives -100 and "+3" gives 0. A comma decimal, a word or "nan" is refused.
    // The switch accepts "off", and an unknown id (7) fails.
    for (const auto& p :
         { Parse { claphost::threshold, "-60", true, -60.0 }, Parse { claphost::threshold, " -12.5 dB ", true, -12.5 },
           Parse { claphost::threshold, "-250 dB", true, -100.0 }, Parse { claphost::threshold, "+3", true, 0.0 },
           Parse { claphost::threshold, "loud", false, 0.0 }, Parse { claphost::threshold, "-6,5", false, 0.0 },
           Parse { claphost::threshold, "nan", false, 0.0 }, Parse { claphost::on, "off", true, 0.0 },
           Parse { claphost::on, "maybe", false, 0.0 }, Parse { 7, "1", false, 0.0 } })
    {
        double value = -1.0;
        EXPECT_EQ (instance.params->text_to_value (instance.plugin, p.id, p.text, &value), p.ok) << p.text;
        // The value is checked only on success. After a refused parse, whatever the call wrote is
        // not examined.
        if (p.ok)
        {
            EXPECT_EQ (value, p.value) << p.text;
        }
    }
}

// Every sample rate a host may pick, mixed block lengths (0 and 1 included), both
// editions, the threshold set by an event before the first block: bit for bit the model.
TEST_F (ClapPlugin, GatesExactlyAsTheReferenceModel)
{
    struct Case
    {
        Edition edition;
        double rate;
        float thresholdDb;
        testsignals::Signal signal;
    };
    const std::vector<Case> cases {
        { stereo, 44100.0, -42.05f, testsignals::bursts() },
        { stereo, 48000.0, -60.0f, testsignals::bursts() },
        { stereo, 96000.0, -30.0f, testsignals::independentStereo() },
        { stereo, 48000.0, -100.0f, testsignals::bursts() },
        { stereo, 48000.0, 0.0f, testsignals::bursts() },
        { mono, 44100.0, -50.0f, testsignals::bursts() },
        { mono, 96000.0, -71.3f, testsignals::bursts() },
    };
    // The list repeats until 60000 frames are done, and std::min shortens the last block. One pass
    // covers 8651 frames, so six passes reach 51906. The seventh pass then reaches 56557 before
    // its 4000 block, which is cut to 3443.
    const std::vector<uint32_t> blocks { 512, 1, 7, 4096, 0, 33, 2, 4000 };
    for (const auto& c : cases)
    {
        Instance instance (library, c.edition.id, c.rate, 4096);
        ASSERT_TRUE (instance.isValid());
        // The model is built with the threshold directly. The plug-in gets it only from the event
        // at frame 0 of the first block, which is 512 frames long.
        ReferenceGate model (c.thresholdDb);
        model.prepare (c.rate, static_cast<int> (c.edition.channels));
        auto audio = signalFor (c.signal, c.edition.channels, 0, 60000, c.rate);
        EventList events;
        events.value (0, claphost::threshold, c.thresholdDb);
        uint32_t done = 0;
        for (size_t b = 0; done < 60000; ++b)
        {
            const auto n = std::min (blocks[b % blocks.size()], 60000 - done);
            run (instance, audio, done, done + n, events);
            events.clear();
            done += n;
        }
        // All 60000 frames are compared in one pass at the end. The model runs sample by sample
        // and never sees where the plug-in's blocks began.
        EXPECT_EQ (compareWithModel (audio, model, 0, 60000), "") << c.edition.id << " at " << c.rate << " Hz, " << c.thresholdDb;
    }
}

// A change in the middle of a block lands at its frame: one block with the event at
// frame 100 gives exactly what a block of 100 frames, the event, and the rest give.
TEST_F (ClapPlugin, EventInsideABlockActsAtItsFrame)
{
    struct Case
    {
        const char* name;
        clap_id id;
        double value;
        bool modulation;
    };
    for (const auto& c :
         { Case { "threshold", claphost::threshold, -12.0, false }, Case { "modulation", claphost::threshold, 30.0, true },
           Case { "switch off", claphost::on, 0.0, false }, Case { "bypass", claphost::bypass, 1.0, false } })
        for (const auto& edition : { stereo, mono })
        {
            // A maximum of 48000 frames lets the 23000-frame blocks below fit.
            Instance whole (library, edition.id, 48000.0, 48000), split (library, edition.id, 48000.0, 48000);
            ASSERT_TRUE (whole.isValid() && split.isValid());
            // Hiss the gate holds down, and one note: every event changes what comes out.
            const auto hissAndANote = [] (int channel, std::int64_t i, double)
            {
                // Frames 12000 to 13999 hold a loud sine; the rest is low noise.
                return i >= 12000 && i < 14000 ? 0.3f * std::sin (0.05f * static_cast<float> (i))
                                               : 0.0005f * testsignals::noise (i, channel);
            };
            auto a = signalFor (hissAndANote, edition.channels, 0, 24000, 48000.0);
            auto b = a;
            EventList event, none;
            if (c.modulation)
                event.modulation (100, c.id, c.value);
            else
                event.value (100, c.id, c.value);
            // whole gets the event at frame 100 inside one 1000-frame block.
            run (whole, a, 0, 1000, event);
            run (whole, a, 1000, 24000, none);

            EventList atStart;
            if (c.modulation)
                atStart.modulation (0, c.id, c.value);
            else
                atStart.value (0, c.id, c.value);
            // split runs frames 0 to 99 with no events, then starts a block at frame 100 with the
            // same event at its frame 0. Both events therefore fall on absolute frame 100.
            run (split, b, 0, 100, none);
            run (split, b, 100, 1000, atStart);
            run (split, b, 1000, 24000, none);
            // If the event took effect at any other frame in either instance, the outputs would
            // differ in some bit.
            EXPECT_TRUE (sameBits (a, b)) << c.name << ", " << edition.id;

            // And the event made a difference after its frame, none before it.
            Instance unchanged (library, edition.id, 48000.0, 48000);
            // Copying a also copies its outputs, but run() below overwrites all 24000 frames of
            // u.out.
            auto u = a;
            run (unchanged, u, 0, 24000, none);
            // Only channel 0 is checked: the first 100 frames must be untouched by the event, and
            // some later frame must differ. With modulation 30 on the default threshold, the gate
            // runs at about -12.05 dB.
            EXPECT_EQ (std::memcmp (u.out[0].data(), a.out[0].data(), 100 * sizeof (float)), 0) << c.name;
            EXPECT_NE (std::memcmp (u.out[0].data() + 100, a.out[0].data() + 100, 23900 * sizeof (float)), 0) << c.name;
        }
}

// Modulation offsets the threshold the gate runs at, held inside the range; the
// parameter and the saved state keep the value the host set.
TEST_F (ClapPlugin, ModulationOffsetsTheThreshold)
{
    struct Step
    {
        double value, modulation;
        float heard;
    };
    // There are five steps of 9600 frames, one block each, so the instance is sized for 9600
    // frames.
    Instance instance (library, claphost::stereoId, 48000.0, 9600);
    ASSERT_TRUE (instance.isValid());
    // The model is prepared once and its threshold changed per step. Its state therefore carries
    // on across steps, as the plug-in's does.
    ReferenceGate model;
    model.prepare (48000.0, 2);
    uint32_t done = 0;
    auto audio = signalFor (testsignals::bursts(), 2, 0, 5 * 9600, 48000.0);
    // heard is value plus modulation, clamped to [-100, 0]. For example, -20 + 35 = 15 gives 0,
    // -50 - 80 = -130 gives -100, and -50 + 7.5 gives -42.5.
    for (const auto& step : { Step { -60.0, 20.0, -40.0f }, Step { -60.0, 0.0, -60.0f }, Step { -20.0, 35.0, 0.0f },
                              Step { -50.0, -80.0, -100.0f }, Step { -50.0, 7.5, -42.5f } })
    {
        EventList events;
        events.value (0, claphost::threshold, step.value);
        events.modulation (0, claphost::threshold, step.modulation);
        model.setThreshold (step.heard);
        run (instance, audio, done, done + 9600, events);
        EXPECT_EQ (compareWithModel (audio, model, done, done + 9600), "") << step.value << " + " << step.modulation;
        // The parameter reports the value without modulation.
        EXPECT_EQ (instance.value (claphost::threshold), step.value);
        // The state stores the unmodulated value as a float, with the switch still on.
        EXPECT_EQ (instance.save(), stateBytes (static_cast<float> (step.value), true));
        done += 9600;
    }
}

// The pedal's switch off and the host's bypass pass audio bit for bit, in place too;
// back on, the gate carries on.
TEST_F (ClapPlugin, SwitchOffAndBypassPassAudioUntouched)
{
    for (const auto id : { claphost::on, claphost::bypass })
        for (const auto& edition : { stereo, mono })
        {
            Instance instance (library, edition.id, 48000.0, 4096);
            ASSERT_TRUE (instance.isValid());
            // Low noise that the gate would hold down, so any gating would change the output.
            const auto hiss = [] (int channel, std::int64_t i, double) { return 0.0005f * testsignals::noise (i, channel); };
            auto audio = signalFor (hiss, edition.channels, 0, 8000, 48000.0);
            // inPlace holds the same input as audio.in, for the in-place block below.
            auto inPlace = audio.in;
            EventList events;
            events.value (0, id, id == claphost::on ? 0.0 : 1.0);
            run (instance, audio, 0, 4000, events);
            for (size_t ch = 0; ch < audio.in.size(); ++ch)
                EXPECT_EQ (std::memcmp (audio.in[ch].data(), audio.out[ch].data(), 4000 * sizeof (float)), 0) << edition.id;

            // The in-place block covers frames 4000 to 5999, with input and output pointing at the
            // same memory. The buffer must then still equal its copy.
            std::vector<const float*> in;
            std::vector<float*> out;
            for (auto& channel : inPlace)
            {
                in.push_back (channel.data() + 4000);
                out.push_back (channel.data() + 4000);
            }
            const auto before = inPlace;
            EventList none;
            instance.process (in, out, 2000, none);
            EXPECT_EQ (inPlace, before) << "in place, " << edition.id;

            EventList back;
            back.value (0, id, id == claphost::on ? 1.0 : 0.0);
            // From frame 6000 the switch or the bypass is undone. Output on channel 0 that differs
            // from the input shows the gate is working again.
            run (instance, audio, 6000, 8000, back);
            EXPECT_NE (std::vector<float> (audio.out[0].begin() + 6000, audio.out[0].end()),
                       std::vector<float> (audio.in[0].begin() + 6000, audio.in[0].end()))
                << "the gate did not come back, " << edition.id;
        }
}

// The state is the VST3's 8 bytes, saved as the parameters show and reopened sounding as
// saved; a damaged state is read as the saved-state rules say, and a stream that fails
// changes nothing.
TEST_F (ClapPlugin, StateRoundTripAndDamagedStates)
{
    {
        // A fresh instance saves the defaults: -42.05f with the switch on.
        Instance first (library, claphost::monoId, 48000.0, 512);
        ASSERT_TRUE (first.isValid());
        EXPECT_EQ (first.save(), stateBytes (-42.05f, true));
        EventList events;
        events.value (0, claphost::threshold, -55.5);
        events.value (0, claphost::on, 0.0);
        // flush() applies the events with no process() call. The very next save must already hold
        // them.
        first.params->flush (first.plugin, events.get(), nullptr); // no process() between
        const auto saved = first.save();
        EXPECT_EQ (saved, stateBytes (-55.5f, false));

        // The instance is sized for the single 20000-frame block run below.
        Instance reopened (library, claphost::monoId, 48000.0, 20000);
        ASSERT_TRUE (reopened.load (saved));
        // record.rescans counts the plug-in's requests to re-read parameter values. Loading a
        // state must ask exactly once.
        EXPECT_EQ (reopened.record.rescans, 1) << "the host should hear the values changed";
        EXPECT_EQ (reopened.value (claphost::threshold), -55.5);
        EXPECT_EQ (reopened.value (claphost::on), 0.0);
        EventList on;
        // The state was saved with the switch off, so this event turns the gate on. The output
        // must then match a model at -55.5 dB.
        on.value (0, claphost::on, 1.0);
        auto audio = signalFor (testsignals::bursts(), 1, 0, 20000, 48000.0);
        run (reopened, audio, 0, 20000, on);
        ReferenceGate model (-55.5f);
        model.prepare (48000.0, 1);
        EXPECT_EQ (compareWithModel (audio, model, 0, 20000), "");
    }

    const auto nan = std::nanf ("");
    struct Case
    {
        const char* name;
        std::vector<unsigned char> bytes;
        bool failing;
        bool loaded;
        std::vector<unsigned char> savedAfter;
        double shownThreshold;
    };
    // A valid state padded to 5000 bytes. Only its first 8 bytes may count, as the expected save
    // shows.
    auto longer = stateBytes (-61.0f, true);
    longer.resize (5000, 0x41);
    // Each case gives the bytes, whether the stream fails, what load returns, the 8 bytes saved
    // afterwards, and the threshold the parameter shows. Short states read as 0 dB with the switch
    // off. An out-of-range or NaN threshold is kept in the state, but the parameter shows -100 or
    // the default. A failing stream leaves the earlier -30 dB state intact.
    const std::vector<Case> cases {
        { "empty", {}, false, true, stateBytes (0.0f, false), 0.0 },
        { "three bytes", { 0x00, 0x00, 0x70 }, false, true, stateBytes (0.0f, false), 0.0 },
        { "a threshold only", { 0x00, 0x00, 0x70, 0xC2 }, false, true, stateBytes (-60.0f, false), -60.0 },
        { "more than 8 bytes", longer, false, true, stateBytes (-61.0f, true), -61.0 },
        { "below the range", stateBytes (-250.0f, true), false, true, stateBytes (-250.0f, true), -100.0 },
        { "NaN", stateBytes (nan, true), false, true, stateBytes (nan, true), static_cast<double> (-42.05f) },
        { "a stream that fails", { 0x00, 0x00, 0x74, 0xC2, 0x00 }, true, false, stateBytes (-30.0f, true), -30.0 },
    };
    for (const auto& c : cases)
    {
        Instance instance (library, claphost::stereoId, 48000.0, 4096);
        ASSERT_TRUE (instance.isValid());
        // Every case starts from a known state, so "changes nothing" has a value to keep.
        ASSERT_TRUE (instance.load (stateBytes (-30.0f, true)));
        EXPECT_EQ (instance.load (c.bytes, c.failing), c.loaded) << c.name;
        const auto saved = instance.save();
        ASSERT_EQ (saved.size(), 8u) << c.name;
        // Eight bytes are compared directly, so a NaN in the state must keep its exact bits.
        EXPECT_EQ (std::memcmp (saved.data(), c.savedAfter.data(), 8), 0) << c.name;
        EXPECT_EQ (instance.value (claphost::threshold), c.shownThreshold) << c.name;

        auto audio = signalFor (testsignals::bursts(), 2, 0, 4096, 48000.0);
        run (instance, audio, 0, 4096, EventList {});
        // Whatever was loaded, a block of bursts must give only finite samples.
        for (const auto x : audio.out[0])
            ASSERT_TRUE (std::isfinite (x)) << c.name;
    }
}

// Hosts that skip what they may skip: no host parameter extension, a process() with no
// audio, an output with fewer channels, a missing input, events past the block's end.
TEST_F (ClapPlugin, UnusualHostsGetSafeAudio)
{
    Instance instance (library, claphost::stereoId, 48000.0, 4096, false);
    ASSERT_TRUE (instance.isValid());
    EXPECT_TRUE (instance.load (stateBytes (-50.0f, true)));

    EventList late;
    // The event's frame lies past the end of the 512-frame block. The value is still taken, as the
    // next check shows.
    late.value (5000, claphost::threshold, -20.0);
    std::vector<float> left (512, 0.25f), right (512, 0.25f);
    // No inputs but two outputs: the outputs must come back as silence.
    EXPECT_EQ (instance.process ({}, { left.data(), right.data() }, 512, late), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ (left, std::vector<float> (512, 0.0f)) << "a missing input is silence";
    EXPECT_EQ (instance.value (claphost::threshold), -20.0);
    // One channel in and out on the stereo edition, using the same buffer.
    EXPECT_EQ (instance.process ({ left.data() }, { left.data() }, 512, EventList {}), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ (instance.process ({}, {}, 0, EventList {}), CLAP_PROCESS_CONTINUE);
    // A null process structure is refused with an error rather than processed.
    EXPECT_EQ (instance.plugin->process (instance.plugin, nullptr), CLAP_PROCESS_ERROR);
}

// A host may load and save the state and read the parameters on its main thread while
// its audio thread runs process() with parameter and modulation events: every state
// saved and every value read is one the host set or loaded, and the threads share
// nothing unsynchronised (the ThreadSanitizer tree runs this).
TEST_F (ClapPlugin, StateAndParametersBesideProcess)
{
    // Blocks of 64 frames keep process() calls frequent beside the main thread's loads.
    Instance instance (library, claphost::stereoId, 48000.0, 64);
    ASSERT_TRUE (instance.isValid());
    // These are the only thresholds the test sets or loads, held as floats: the default, the two
    // event values and the two loaded states.
    const std::set<float> thresholds { -42.05f, -60.0f, -20.0f, -30.0f, -75.0f };
    const std::vector<std::vector<unsigned char>> loaded { stateBytes (-30.0f, true), stateBytes (-75.0f, false) };

    std::atomic<bool> running { true };
    std::thread audio (
        [&]
        {
            auto signal = signalFor (testsignals::bursts(), 2, 0, 64, 48000.0);
            for (uint32_t block = 0; block < 3000; ++block)
            {
                EventList events;
                // The threshold changes every block at a frame that moves. Modulation comes every
                // fifth block, and the switch flips at the last frame.
                events.value (block % 64, claphost::threshold, block % 2 == 0 ? -60.0 : -20.0);
                events.modulation (block % 64, claphost::threshold, block % 5 == 0 ? -10.0 : 0.0);
                events.value (63, claphost::on, block % 3 == 0 ? 0.0 : 1.0);
                run (instance, signal, 0, 64, events);
            }
            running = false;
        });

    int loads = 0;
    std::string wrong;
    // The loop runs at least once, and then for as long as the audio thread runs. It stops at the
    // first wrong value.
    for (; (running || loads == 0) && wrong.empty(); ++loads)
    {
        // The two states alternate, so consecutive loads always change both values.
        ASSERT_TRUE (instance.load (loaded[static_cast<size_t> (loads) % loaded.size()]));
        const auto saved = instance.save();
        float threshold = 0.0f, on = -1.0f;
        // If the size is not 8, threshold stays 0 and on stays -1. Neither is allowed, so such a
        // save is reported as wrong.
        if (saved.size() == 8)
        {
            // Bytes 0 to 3 are read as the threshold and bytes 4 to 7 as the switch, each as a
            // float.
            std::memcpy (&threshold, saved.data(), 4);
            std::memcpy (&on, saved.data() + 4, 4);
        }
        const auto thresholdParam = instance.value (claphost::threshold);
        const auto onParam = instance.value (claphost::on);
        if (thresholds.count (threshold) == 0 || (on != 0.0f && on != 1.0f))
            wrong = "saved " + std::to_string (threshold) + " dB, " + std::to_string (on);
        else if (thresholds.count (static_cast<float> (thresholdParam)) == 0 || (onParam != 0.0 && onParam != 1.0))
            wrong = "read " + std::to_string (thresholdParam) + " dB, " + std::to_string (onParam);
    }
    audio.join();
    EXPECT_EQ (wrong, "");
    // More than one load shows the main thread kept going while blocks were being processed.
    EXPECT_GT (loads, 1);
    std::cout << loads << " loads, saves and reads beside 3000 blocks\n";
}

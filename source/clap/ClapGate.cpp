/*
 * Bridges the processor to a CLAP host. ClapGate owns a VelmarindAudioProcessor laid out mono or
 * stereo by its edition. It applies host parameter events and modulation at their exact frames by
 * running audio in slices between events. Editor changes only bump atomic counters and ask the
 * host for a block or flush. The next process or flush call applies a pending threshold and turns
 * the counters into value and gesture events for the host to record. It also answers parameter
 * info and text conversions, the saved state, and port descriptions.
 */
#include "ClapGate.h"
#include "ChannelBuffers.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

using namespace clapeditions;

namespace
{
// The range is kept as doubles, so std::clamp gets one type with the host's double values.
constexpr double minimumThreshold = VelmarindAudioProcessor::minimumThresholdDb;
constexpr double maximumThreshold = VelmarindAudioProcessor::maximumThresholdDb;

// Copies at most CLAP_NAME_SIZE - 1 characters and always terminates, so a longer name is cut
// short.
void copyName (char (&destination)[CLAP_NAME_SIZE], const char* name) noexcept
{
    std::strncpy (destination, name, CLAP_NAME_SIZE - 1);
    destination[CLAP_NAME_SIZE - 1] = '\0';
}

// There must be room for the text plus its terminator. "Off" fails with size 3 and is written with
// size 4. A null display fails.
bool writeText (char* display, std::uint32_t size, std::string_view text) noexcept
{
    if (display == nullptr || size <= text.size())
        return false;
    std::memcpy (display, text.data(), text.size());
    display[text.size()] = '\0';
    return true;
}

// Strips only spaces and tabs from both ends; the result views the same characters.
std::string_view trimmed (std::string_view text) noexcept
{
    while (! text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix (1);
    while (! text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix (1);
    return text;
}
} // namespace

ClapGate::ClapGate (const Edition& e, const clap_host_t* h) : edition (e), host (h)
{
    const auto layout = edition.channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    // Input and output share one layout: one channel is mono, anything else stereo.
    processor.setBusesLayout ({ { layout }, { layout } });
}

bool ClapGate::activate (double sampleRate, std::uint32_t maxFrames)
{
    // Written as a negated comparison so that NaN is refused along with zero and negative rates;
    // infinity is refused too.
    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        return false;
    // Held in 1..1048576 so it fits an int and is never zero; for example, 0 becomes 1.
    const auto blockLength = static_cast<int> (std::clamp<std::uint32_t> (maxFrames, 1, 1u << 20));
    // The processor's rate and block size are set before prepareToPlay runs with them.
    processor.setRateAndBufferSizeDetails (sampleRate, blockLength);
    processor.prepareToPlay (sampleRate, blockLength);
    return true;
}

// Clears only the noise gate's internal state; thresholds and switches stay.
void ClapGate::reset() noexcept { processor.noiseGate.reset(); }

// Events come sorted by their frame: the frames before each event run with what the
// events before them set, so a change lands exactly at its frame.
clap_process_status ClapGate::process (const clap_process_t& p) noexcept
{
    // Runs first, so a threshold the editor set applies from frame 0 and the editor's events go
    // out in this block.
    takeEditorChanges (p.out_events);

    const auto* events = p.in_events;
    // A host that leaves out size or get is treated as sending no events.
    const auto numEvents = events != nullptr && events->size != nullptr && events->get != nullptr ? events->size (events) : 0u;
    // done is the first frame not yet processed.
    std::uint32_t done = 0;
    for (std::uint32_t i = 0; i < numEvents; ++i)
    {
        const auto* event = events->get (events, i);
        if (event == nullptr)
            continue;
        // Times past the block are held at its end. With 256 frames and an event at 100, frames
        // 0–100 run, the event applies, then frames 100–256 run. An event at 300 applies after all
        // 256 frames.
        const auto at = std::min (event->time, p.frames_count);
        // Several events at one frame run no frames between them.
        if (at > done)
        {
            runFrames (p, done, at);
            done = at;
        }
        handleEvent (*event);
    }
    // Frames after the last event run with everything the events set.
    if (done < p.frames_count)
        runFrames (p, done, p.frames_count);
    return CLAP_PROCESS_CONTINUE;
}

// Parameter changes arrive here while no audio runs; they apply at once, and the editor's changes
// are reported just as in process.
void ClapGate::flush (const clap_input_events_t* events, const clap_output_events_t* out) noexcept
{
    takeEditorChanges (out);
    if (events == nullptr || events->size == nullptr || events->get == nullptr)
        return;
    for (std::uint32_t i = 0, n = events->size (events); i < n; ++i)
        if (const auto* event = events->get (events, i))
            handleEvent (*event);
}

void ClapGate::handleEvent (const clap_event_header_t& header) noexcept
{
    if (header.space_id != CLAP_CORE_EVENT_SPACE_ID)
        return;
    // The size check makes sure the event is large enough for the struct it is read as, before
    // reinterpreting it.
    if (header.type == CLAP_EVENT_PARAM_VALUE && header.size >= sizeof (clap_event_param_value_t))
    {
        const auto& event = reinterpret_cast<const clap_event_param_value_t&> (header);
        setParam (event.param_id, event.value);
    }
    else if (header.type == CLAP_EVENT_PARAM_MOD && header.size >= sizeof (clap_event_param_mod_t))
    {
        const auto& event = reinterpret_cast<const clap_event_param_mod_t&> (header);
        // Only the threshold takes modulation, and only finite amounts. An amount stays in force
        // until another one replaces it, and an amount of 0 returns the gate to the stored
        // threshold.
        if (event.param_id == thresholdParam && std::isfinite (event.amount))
        {
            thresholdModulation = event.amount;
            applyThreshold();
        }
    }
}

void ClapGate::setParam (clap_id id, double value) noexcept
{
    // NaN changes nothing, whatever the parameter.
    if (std::isnan (value))
        return;
    if (id == thresholdParam)
    {
        // Held in range before storing: 12 becomes 0 and -150 becomes -100.
        processor.writeThreshold (static_cast<float> (std::clamp (value, minimumThreshold, maximumThreshold)));
        applyThreshold();
    }
    else if (id == onParam)
        processor.writeOnOff (isOn (value));
    else if (id == bypassParam)
        bypassed = isOn (value);
}

// The gate runs at the threshold plus the host's modulation, held inside the range.
void ClapGate::applyThreshold() noexcept
{
    const auto stored = processor.readThreshold();
    // With no modulation, or a NaN stored threshold, the stored value goes to the gate unchanged;
    // for NaN, that leaves the gate at its current threshold.
    if (thresholdModulation == 0.0 || std::isnan (stored))
        return processor.applyThresholdToGate();
    // A stored -42.05 with modulation -70 gives -112.05, which is held at -100.
    processor.applyThresholdToGate (
        static_cast<float> (std::clamp (stored + thresholdModulation, minimumThreshold, maximumThreshold)));
}

void ClapGate::runFrames (const clap_process_t& p, std::uint32_t from, std::uint32_t to) noexcept
{
    // With no output port, nothing is written.
    if (p.audio_outputs == nullptr || p.audio_outputs_count == 0)
        return;
    const auto& output = p.audio_outputs[0];
    const auto channels = static_cast<std::uint32_t> (edition.channels);
    // An output with fewer channels than the edition needs is left untouched.
    if (output.data32 == nullptr || output.channel_count < channels)
        return;
    const auto* input = p.audio_inputs != nullptr && p.audio_inputs_count > 0 ? &p.audio_inputs[0] : nullptr;

    // Two entries cover both editions, which have one or two channels.
    std::array<const float*, 2> sources {};
    std::array<float*, 2> work {};
    for (std::uint32_t c = 0; c < channels; ++c)
    {
        // A null output channel ends the slice without processing.
        if (output.data32[c] == nullptr)
            return;
        // Offset by from, so the slice starts at its own frame within the host's buffers.
        work[c] = output.data32[c] + from;
        // A missing input port or channel leaves its source null for placeInputs.
        if (input != nullptr && input->data32 != nullptr && c < input->channel_count && input->data32[c] != nullptr)
            sources[c] = input->data32[c] + from;
    }
    // This runs before the bypass check, so a bypassed slice still holds what it places in the
    // output.
    channelbuffers::placeInputs (sources, work, edition.channels, to - from);

    // The host's bypass: audio passes untouched and the gate rests, as the VST3's Bypass.
    if (bypassed.load())
        return;
    // The buffer refers to the host's output pointers, so the gate processes in place without
    // copying.
    juce::AudioBuffer<float> buffer (work.data(), edition.channels, static_cast<int> (to - from));
    processor.processBlock (buffer, noMidi);
}

//==============================================================================
// The value is the parameter's at once, for the host's controls and its saved state: a
// host may leave a plug-in unprocessed while its transport is stopped, and a session it
// then saves holds what the user set. The gate takes it in the next block, where the
// host also hears of it as an event it can record.
void ClapGate::setFromEditor (clap_id id, double value) noexcept
{
    // Only the editor's parameters are taken, and NaN is ignored.
    if (id >= editorParams || std::isnan (value))
        return;
    if (id == thresholdParam)
    {
        processor.writeThreshold (static_cast<float> (std::clamp (value, minimumThreshold, maximumThreshold)));
        // The gate is not handed the threshold here: takeEditorChanges applies it at the start of
        // the next block or flush, on the thread that runs the gate.
        thresholdToApply = true;
    }
    else
        processor.writeOnOff (isOn (value));
    // A counter, not the value itself. Several changes between blocks give one value event, which
    // carries the value current at report time.
    ++editorChanges[id].values;
    // The host rereads values now, so its controls follow the editor even before a block runs.
    if (const auto* params = hostParams())
        if (params->rescan != nullptr)
            params->rescan (host, CLAP_PARAM_RESCAN_VALUES);
    askHostForABlock();
}

void ClapGate::gestureFromEditor (clap_id id, bool begins) noexcept
{
    if (id >= editorParams)
        return;
    // Counted, so reportEditorChanges can tell new gestures from ones already reported.
    ++(begins ? editorChanges[id].gestureBegins : editorChanges[id].gestureEnds);
    askHostForABlock();
}

const clap_host_params_t* ClapGate::hostParams() const noexcept
{
    // Null when there is no host, no get_extension, or no params extension.
    return host != nullptr && host->get_extension != nullptr
               ? static_cast<const clap_host_params_t*> (host->get_extension (host, CLAP_EXT_PARAMS))
               : nullptr;
}

void ClapGate::askHostForABlock() const noexcept
{
    // A flush is asked for when the host offers one; otherwise a process call.
    if (const auto* params = hostParams())
        if (params->request_flush != nullptr)
            return params->request_flush (host);
    if (host != nullptr && host->request_process != nullptr)
        host->request_process (host);
}

// The gate takes a threshold set elsewhere from the start of the block, and the host
// hears of the editor's changes as the parameter events (inside their gestures) it
// records as automation.
void ClapGate::takeEditorChanges (const clap_output_events_t* out) noexcept
{
    // exchange clears the flag, so each change is applied once.
    if (thresholdToApply.exchange (false))
        applyThreshold();
    // With no output queue, the changes stay counted and are reported at a later call.
    if (out == nullptr || out->try_push == nullptr)
        return;
    for (clap_id id = 0; id < editorParams; ++id)
        reportEditorChanges (id, *out);
}

// A gesture's end is read first and its beginning last, so that a value set inside a
// gesture is never reported after the gesture's end.
void ClapGate::reportEditorChanges (clap_id id, const clap_output_events_t& out) noexcept
{
    const auto& changes = editorChanges[id];
    auto& reported = reportedChanges[id];
    const auto ends = changes.gestureEnds.load();
    const auto values = changes.values.load();
    const auto begins = changes.gestureBegins.load();

    // Each event has time 0, so it lands at the start of the block; the result is whether the host
    // took it.
    const auto push = [&] (std::uint16_t type)
    {
        if (type == CLAP_EVENT_PARAM_VALUE)
        {
            clap_event_param_value_t event {};
            event.header = { sizeof (event), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
            event.param_id = id;
            event.note_id = -1;
            // -1 is CLAP's wildcard: the value holds for all notes, ports, channels and keys.
            event.port_index = event.channel = event.key = -1;
            // Reports the current value, not the value at the time of each change.
            paramValue (id, event.value);
            return out.try_push (&out, &event.header);
        }
        clap_event_param_gesture_t event {};
        event.header = { sizeof (event), 0, CLAP_CORE_EVENT_SPACE_ID, type, 0 };
        event.param_id = id;
        return out.try_push (&out, &event.header);
    };
    // A gesture begins only outside one, and inGesture becomes true only if the host took the
    // event.
    if (begins != reported.gestureBegins && ! reported.inGesture)
        reported.inGesture = push (CLAP_EVENT_PARAM_GESTURE_BEGIN);
    // Sent whenever the counter moved, inside a gesture or not.
    if (values != reported.values)
        push (CLAP_EVENT_PARAM_VALUE);
    // The gesture ends only once every begin has its end. With 3 begins and 2 ends it stays open,
    // and a refused end keeps inGesture true.
    if (reported.inGesture && ends != reported.gestureEnds && begins == ends)
        reported.inGesture = ! push (CLAP_EVENT_PARAM_GESTURE_END);
    // The snapshot becomes the baseline for the next call.
    reported.values = values;
    reported.gestureBegins = begins;
    reported.gestureEnds = ends;
}

//==============================================================================
bool ClapGate::paramInfo (std::uint32_t index, clap_param_info_t& info) noexcept
{
    // Starts from zero, with 0..1 as the range of the stepped parameters.
    info = {};
    info.min_value = 0.0;
    info.max_value = 1.0;
    switch (index)
    {
        case thresholdParam:
            info.id = thresholdParam;
            // Only the threshold is modulatable, matching handleEvent, which takes modulation for
            // the threshold alone.
            info.flags = CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_MODULATABLE;
            copyName (info.name, "Threshold");
            info.min_value = minimumThreshold;
            info.max_value = maximumThreshold;
            info.default_value = VelmarindAudioProcessor::defaultThresholdDb;
            return true;
        case onParam:
            info.id = onParam;
            info.flags = CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED;
            copyName (info.name, "On/Off");
            // On by default.
            info.default_value = 1.0;
            return true;
        case bypassParam:
            info.id = bypassParam;
            // The bypass flag lets the host treat this as its own bypass switch.
            info.flags = CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_BYPASS;
            copyName (info.name, "Bypass");
            info.default_value = 0.0;
            return true;
        default: return false;
    }
}

// What the gate runs with: a threshold a saved state holds outside the range (kept
// as it is, to be saved again bit for bit) shows as the gate holds it.
bool ClapGate::paramValue (clap_id id, double& value) const noexcept
{
    if (id == thresholdParam)
    {
        const auto stored = VelmarindAudioProcessor::gateThresholdFor (processor.readThreshold());
        // gateThresholdFor gives nothing for NaN, so the default is shown instead. A stored 5
        // shows as 0, as the gate holds it.
        value = stored ? *stored : VelmarindAudioProcessor::defaultThresholdDb;
        return true;
    }
    if (id == onParam || id == bypassParam)
    {
        // On comes from the processor and bypass from ClapGate's own flag.
        value = (id == onParam ? processor.readOnOff() : bypassed.load()) ? 1.0 : 0.0;
        return true;
    }
    return false;
}

bool ClapGate::valueToText (clap_id id, double value, char* display, std::uint32_t size) noexcept
{
    if (id == thresholdParam)
    {
        // Not the C library's printf: the host's locale must not turn the point into a comma.
        std::array<char, 64> number {};
        // Four bytes are kept free for " dB". A value out of range is held first: -42.05 gives
        // "-42.05 dB" and 7 gives "0.00 dB".
        const auto [end, error] =
            std::to_chars (number.data(), number.data() + number.size() - 4,
                           std::clamp (value, minimumThreshold, maximumThreshold), std::chars_format::fixed, 2);
        if (error != std::errc())
            return false;
        std::memcpy (end, " dB", 3);
        // The length covers the digits plus the three characters of the unit.
        return writeText (display, size, std::string_view (number.data(), static_cast<size_t> (end + 3 - number.data())));
    }
    if (id == onParam)
        return writeText (display, size, isOn (value) ? "On" : "Off");
    if (id == bypassParam)
        return writeText (display, size, isOn (value) ? "Bypassed" : "Active");
    return false;
}

bool ClapGate::textToValue (clap_id id, const char* display, double& value) noexcept
{
    if (display == nullptr)
        return false;
    // Leading and trailing spaces and tabs are ignored.
    auto text = trimmed (display);
    if (id == onParam || id == bypassParam)
    {
        // Only the listed spellings match exactly, so "ON" or "yes" is refused.
        const auto word = [&text] (std::string_view w) { return text == w; };
        if (word ("On") || word ("on") || word ("Bypassed") || word ("bypassed") || word ("1"))
            return (value = 1.0), true;
        if (word ("Off") || word ("off") || word ("Active") || word ("active") || word ("0"))
            return (value = 0.0), true;
        return false;
    }
    if (id != thresholdParam)
        return false;
    // "-12 dB" and "-12db" both become "-12"; "DB" is not taken as the unit.
    if (text.size() >= 2 && (text.substr (text.size() - 2) == "dB" || text.substr (text.size() - 2) == "db"))
        text = trimmed (text.substr (0, text.size() - 2));
    // from_chars rejects a leading '+', so "+3" is turned into "3" here.
    if (! text.empty() && text.front() == '+')
        text.remove_prefix (1);
    double parsed = 0.0;
    const auto [end, error] = std::from_chars (text.data(), text.data() + text.size(), parsed);
    // The whole text must be a finite number: "12x", "inf" and "nan" are refused.
    if (error != std::errc() || end != text.data() + text.size() || ! std::isfinite (parsed))
        return false;
    // Held in range: "-150" gives -100.
    value = std::clamp (parsed, minimumThreshold, maximumThreshold);
    return true;
}

//==============================================================================
bool ClapGate::save (const clap_ostream_t& stream) const noexcept
{
    if (stream.write == nullptr)
        return false;
    // The state written is the first 8 bytes of what writeState produces.
    std::array<unsigned char, 8> bytes {};
    // An exception from building the state reports failure instead of escaping.
    try
    {
        juce::MemoryBlock block;
        VelmarindAudioProcessor::writeState (block, processor.readThreshold(), processor.readOnOff());
        std::memcpy (bytes.data(), block.getData(), bytes.size());
    }
    catch (...)
    {
        return false;
    }
    for (std::size_t written = 0; written < bytes.size();)
    {
        // A stream may take fewer bytes than offered, so writing loops until all 8 are out; zero
        // or a negative count fails.
        const auto n = stream.write (&stream, bytes.data() + written, bytes.size() - written);
        if (n <= 0)
            return false;
        // Capped, so a stream reporting more than it was offered cannot push the count past the
        // end.
        written += std::min<std::size_t> (static_cast<std::size_t> (n), bytes.size() - written);
    }
    return true;
}

// Reads the first 8 bytes the host hands back (any after them are ignored, as the
// processor ignores them) and gives them to the processor, which reads a shorter
// state as its saved-state rules say. A stream that fails changes nothing.
bool ClapGate::load (const clap_istream_t& stream) noexcept
{
    if (stream.read == nullptr)
        return false;
    std::array<unsigned char, 8> bytes {};
    std::size_t size = 0;
    while (size < bytes.size())
    {
        const auto n = stream.read (&stream, bytes.data() + size, bytes.size() - size);
        // A read error returns before the processor is touched.
        if (n < 0)
            return false;
        // End of stream stops early; the shorter state goes to the processor as read, possibly 0
        // bytes.
        if (n == 0)
            break;
        size += std::min<std::size_t> (static_cast<std::size_t> (n), bytes.size() - size);
    }
    processor.setStateInformation (bytes.data(), static_cast<int> (size));
    // The gate takes the restored threshold at the start of the next block or flush.
    thresholdToApply = true;

    // The host rereads the restored values into its controls.
    if (const auto* params = hostParams())
        if (params->rescan != nullptr)
            params->rescan (host, CLAP_PARAM_RESCAN_VALUES);
    return true;
}

//==============================================================================
bool ClapGate::audioPortInfo (std::uint32_t index, bool isInput, clap_audio_port_info_t& info) const noexcept
{
    // There is one port each way, at index 0.
    if (index != 0)
        return false;
    info = {};
    info.id = 0;
    copyName (info.name, isInput ? "Input" : "Output");
    info.flags = CLAP_AUDIO_PORT_IS_MAIN;
    info.channel_count = static_cast<std::uint32_t> (edition.channels);
    info.port_type = edition.channels == 1 ? CLAP_PORT_MONO : CLAP_PORT_STEREO;
    // Port 0 is named as the in-place partner, so input and output may share a buffer.
    info.in_place_pair = 0;
    return true;
}

#pragma once

#include "ClapEditions.h"
#include "PluginProcessor.h"

#include <clap/ext/audio-ports.h>
#include <clap/ext/params.h>
#include <clap/ext/state.h>
#include <clap/plugin.h>

#include <array>
#include <atomic>

// One CLAP instance of the gate: the processor every edition runs, driven by the
// edition's parameters. The parameters are the truth: a value or modulation the host
// sends takes effect at its sample, and the saved state (the same 8 bytes as the VST3's)
// holds the values the parameters show.
//
// Threads, as the CLAP headers have them: the host calls process() and flush() (while
// active) on its audio thread, everything else on its main thread. The two meet only
// through atomics.
class ClapGate
{
public:
    ClapGate (const clapeditions::Edition&, const clap_host_t*);

    // The plug-in structure the host calls through (the entry point fills it in).
    clap_plugin_t& plugin() noexcept { return clapPlugin; }

    bool activate (double sampleRate, std::uint32_t maxFrames);
    void reset() noexcept;
    clap_process_status process (const clap_process_t&) noexcept;

    // clap.params
    static bool paramInfo (std::uint32_t index, clap_param_info_t&) noexcept;
    bool paramValue (clap_id, double&) const noexcept;
    static bool valueToText (clap_id, double value, char* display, std::uint32_t size) noexcept;
    static bool textToValue (clap_id, const char* display, double& value) noexcept;
    void flush (const clap_input_events_t*, const clap_output_events_t*) noexcept;

    // clap.state
    bool save (const clap_ostream_t&) const noexcept;
    bool load (const clap_istream_t&) noexcept;

    // clap.audio-ports
    bool audioPortInfo (std::uint32_t index, bool isInput, clap_audio_port_info_t&) const noexcept;

    // From the editor, on the main thread: a parameter the user set, and the start and end
    // of a drag. A value is the parameter's at once (the host is told to read it again)
    // and the gate's from the next process(); the host hears of it as a parameter event
    // in the next process() or flush(), which it is asked for.
    void setFromEditor (clap_id, double value) noexcept;
    void gestureFromEditor (clap_id, bool begins) noexcept;

    const clap_host_t* hostOf() const noexcept { return host; }
    const clapeditions::Edition& editionOf() const noexcept { return edition; }

private:
    void handleEvent (const clap_event_header_t&) noexcept;
    void setParam (clap_id, double value) noexcept;
    void applyThreshold() noexcept;
    void runFrames (const clap_process_t&, std::uint32_t from, std::uint32_t to) noexcept;

    // The editor's changes on their way to the host. The values are the parameters' at
    // once; what the audio thread reports is that a parameter changed, with the value it
    // holds then, so nothing older is ever replayed, however long the host waits.
    struct EditorChanges // written on the main thread
    {
        std::atomic<std::uint32_t> values { 0 }, gestureBegins { 0 }, gestureEnds { 0 };
    };
    struct ReportedChanges // the audio thread's: what the host has been told
    {
        std::uint32_t values = 0, gestureBegins = 0, gestureEnds = 0;
        bool inGesture = false;
    };
    static constexpr std::size_t editorParams = 2; // the threshold and the switch
    void askHostForABlock() const noexcept;
    const clap_host_params_t* hostParams() const noexcept;
    void takeEditorChanges (const clap_output_events_t*) noexcept;
    void reportEditorChanges (clap_id, const clap_output_events_t&) noexcept;
    std::array<EditorChanges, editorParams> editorChanges;
    std::array<ReportedChanges, editorParams> reportedChanges;

    const clapeditions::Edition& edition;
    const clap_host_t* const host;
    clap_plugin_t clapPlugin {};
    VelmarindAudioProcessor processor;
    juce::MidiBuffer noMidi;

    // The threshold and the switch are the processor's control state (what the state
    // saves); the host's bypass is the host's alone.
    std::atomic<bool> bypassed { false };
    double thresholdModulation = 0.0; // audio thread (or main thread while inactive)
    // A loaded state or the editor set the threshold: the gate takes it in the next block.
    std::atomic<bool> thresholdToApply { false };
};

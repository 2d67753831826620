// A PipeWire recorder for the tests: one node with two mono inputs, "raw" and "gated",
// recorded side by side into a two-channel 32-bit float WAV file. Both inputs are read
// in the same graph cycle, so the file pairs each gated sample with the very input the
// graph gave the gate, whatever the players around it dropped or repeated.
//
// It also watches the graph's clock: where a cycle's position does not follow the last
// one (this node missed a cycle) or moves while the cycle is being copied, what follows
// no longer pairs up with what came before, and it says so. It stops on SIGINT or
// SIGTERM, or when it has recorded the given number of seconds.
//
// Usage: velmarind-pipewire-recorder OUTPUT.wav SECONDS
// Prints "recorded N frames at R Hz in cycles of Q; first break at B" (B = -1: none).

#include <pipewire/filter.h>
#include <pipewire/pipewire.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
struct Recorder
{
    pw_main_loop* loop = nullptr;
    pw_filter* filter = nullptr;
    void* raw = nullptr;
    void* gated = nullptr;

    std::vector<float> frames; // interleaved raw, gated; sized before the graph runs
    std::size_t capacity = 0;  // in frames
    std::atomic<std::size_t> recorded { 0 };
    std::atomic<std::int64_t> firstBreak { -1 };
    std::atomic<std::uint32_t> rate { 0 };
    std::atomic<std::uint32_t> quantum { 0 };
    std::uint64_t nextPosition = 0;
    bool running = false;
};

void markBreak (Recorder& r, std::size_t at)
{
    std::int64_t none = -1;
    r.firstBreak.compare_exchange_strong (none, static_cast<std::int64_t> (at));
}

// The graph's real-time call: copies both inputs, nothing else.
void process (void* data, spa_io_position* position)
{
    auto& r = *static_cast<Recorder*> (data);
    if (position == nullptr)
        return;
    const auto cycle = position->clock.position;
    const auto n = static_cast<std::uint32_t> (position->clock.duration);
    const auto at = r.recorded.load (std::memory_order_relaxed);
    if (r.running && cycle != r.nextPosition)
        markBreak (r, at);
    r.running = true;
    r.nextPosition = cycle + n;
    r.rate.store (position->clock.rate.denom, std::memory_order_relaxed);
    r.quantum.store (n, std::memory_order_relaxed);

    const auto* raw = static_cast<const float*> (pw_filter_get_dsp_buffer (r.raw, n));
    const auto* gated = static_cast<const float*> (pw_filter_get_dsp_buffer (r.gated, n));
    const auto take = std::min<std::size_t> (n, r.capacity - at);
    for (std::size_t i = 0; i < take; ++i)
    {
        r.frames[2 * (at + i)] = raw != nullptr ? raw[i] : 0.0f;
        r.frames[2 * (at + i) + 1] = gated != nullptr ? gated[i] : 0.0f;
    }
    if (position->clock.position != cycle)
        markBreak (r, at); // the next cycle began while this one was copied
    r.recorded.store (at + take, std::memory_order_release);
    if (at + take == r.capacity)
        pw_main_loop_quit (r.loop);
}

void* addInput (pw_filter* filter, const char* name)
{
    return pw_filter_add_port (filter, PW_DIRECTION_INPUT, PW_FILTER_PORT_FLAG_MAP_BUFFERS, 0,
                               pw_properties_new (PW_KEY_FORMAT_DSP, "32 bit float mono audio", PW_KEY_PORT_NAME, name, nullptr),
                               nullptr, 0);
}

void putLittleEndian (std::FILE* file, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        std::fputc (static_cast<int> ((value >> (8 * i)) & 0xffu), file);
}

bool writeWav (const std::string& path, const float* frames, std::size_t numFrames, std::uint32_t rate)
{
    std::FILE* file = std::fopen (path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const auto dataBytes = static_cast<std::uint32_t> (numFrames * 2 * sizeof (float));
    std::fputs ("RIFF", file);
    putLittleEndian (file, 36 + dataBytes, 4);
    std::fputs ("WAVEfmt ", file);
    putLittleEndian (file, 16, 4);
    putLittleEndian (file, 3, 2); // IEEE float
    putLittleEndian (file, 2, 2);
    putLittleEndian (file, rate, 4);
    putLittleEndian (file, rate * 8, 4);
    putLittleEndian (file, 8, 2);
    putLittleEndian (file, 32, 2);
    std::fputs ("data", file);
    putLittleEndian (file, dataBytes, 4);
    const auto written = std::fwrite (frames, sizeof (float), numFrames * 2, file);
    return std::fclose (file) == 0 && written == numFrames * 2;
}

void quit (void* data, int) { pw_main_loop_quit (static_cast<Recorder*> (data)->loop); }
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: %s OUTPUT.wav SECONDS\n", argv[0]);
        return 2;
    }
    pw_init (&argc, &argv);

    Recorder r;
    r.capacity = static_cast<std::size_t> (std::atof (argv[2]) * 192000.0);
    r.frames.assign (2 * r.capacity, 0.0f);
    r.loop = pw_main_loop_new (nullptr);
    pw_loop_add_signal (pw_main_loop_get_loop (r.loop), SIGINT, quit, &r);
    pw_loop_add_signal (pw_main_loop_get_loop (r.loop), SIGTERM, quit, &r);

    static const pw_filter_events events = []
    {
        pw_filter_events e {};
        e.version = PW_VERSION_FILTER_EVENTS;
        e.process = process;
        return e;
    }();
    // The real-time client settings, as PipeWire's own players use: the graph's thread
    // in this process gets real-time priority where the system allows.
    auto* context =
        pw_context_new (pw_main_loop_get_loop (r.loop), pw_properties_new (PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
    auto* core = context != nullptr ? pw_context_connect (context, nullptr, 0) : nullptr;
    if (core == nullptr)
    {
        std::fprintf (stderr, "cannot connect to PipeWire\n");
        return 1;
    }
    r.filter = pw_filter_new (core, "velmarind-test-recorder",
                              pw_properties_new (PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE,
                                                 "DSP", PW_KEY_NODE_NAME, "velmarind_test_recorder", nullptr));
    spa_hook listener {};
    pw_filter_add_listener (r.filter, &listener, &events, &r);
    r.raw = addInput (r.filter, "raw");
    r.gated = addInput (r.filter, "gated");
    if (pw_filter_connect (r.filter, PW_FILTER_FLAG_RT_PROCESS, nullptr, 0) < 0)
    {
        std::fprintf (stderr, "cannot connect to PipeWire\n");
        return 1;
    }
    pw_main_loop_run (r.loop);
    pw_filter_destroy (r.filter);
    pw_core_disconnect (core);
    pw_context_destroy (context);

    const auto recorded = r.recorded.load (std::memory_order_acquire);
    const auto rate = r.rate.load() != 0 ? r.rate.load() : 48000u;
    const auto ok = writeWav (argv[1], r.frames.data(), recorded, rate);
    std::printf ("recorded %zu frames at %u Hz in cycles of %u; first break at %lld\n", recorded, rate, r.quantum.load(),
                 static_cast<long long> (r.firstBreak.load()));
    pw_main_loop_destroy (r.loop);
    pw_deinit();
    return ok ? 0 : 1;
}

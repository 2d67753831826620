// velmarind-gate on a 10-minute stereo recording (24-bit WAV, 48 kHz, 165 MiB), file to
// file next to the same through pipes, as in a shell pipeline:
//   velmarind-gate take.wav gated.wav
//   cat take.wav | velmarind-gate - - | cat > gated.wav
// Both write the result to the same disk. Filter "gateTool"; compare the medians.

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdlib>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int minutes = 10;

// Notes with hiss between them, written once for all the benchmarks and removed at exit.
struct Recording
{
    juce::File file = juce::File::createTempFile (".wav");
    ~Recording() { file.deleteFile(); }
};

const juce::File& recording()
{
    static const auto take = []
    {
        auto made = std::make_unique<Recording>();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (made->file.createOutputStream().release(), sampleRate, 2, 24, {}, 0));
        juce::AudioBuffer<float> second (2, static_cast<int> (sampleRate));
        juce::Random random (3);
        for (int s = 0; s < minutes * 60; ++s)
        {
            for (int i = 0; i < second.getNumSamples(); ++i)
            {
                const auto t = i / sampleRate;
                const auto note =
                    t < 0.45 ? 0.3 * std::exp (-6.0 * t) * std::sin (juce::MathConstants<double>::twoPi * (110 + s % 7 * 20) * t)
                             : 0.0;
                for (int c = 0; c < 2; ++c)
                    second.setSample (c, i, static_cast<float> (note + 0.001 * (random.nextDouble() * 2 - 1)));
            }
            writer->writeFromAudioSampleBuffer (second, 0, second.getNumSamples());
        }
        return made;
    }();
    return take->file;
}

void gateTool (benchmark::State& state, const char* command)
{
    const auto input = recording().getFullPathName();
    const auto output = recording().withFileExtension (".gated.wav").getFullPathName();
    const auto line = juce::String (command)
                          .replace ("GATE", juce::String ("'") + VELMARIND_GATE_TOOL + "'")
                          .replace ("IN", "'" + input + "'")
                          .replace ("OUT", "'" + output + "'");
    for (auto _ : state)
    {
        state.PauseTiming(); // each run writes a new file, as it would in use
        juce::File (output).deleteFile();
        state.ResumeTiming();
        if (std::system (("bash -c \"" + line + "\"").toRawUTF8()) != 0)
            state.SkipWithError ("velmarind-gate failed");
    }
    juce::File (output).deleteFile();
}
} // namespace

BENCHMARK_CAPTURE (gateTool, file, "GATE IN OUT --quiet")->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);
BENCHMARK_CAPTURE (gateTool, pipe, "cat IN | GATE - - 2>/dev/null | cat > OUT")
    ->Unit (benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations (3);

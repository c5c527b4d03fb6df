// The whole offline job as a user runs it (read, input measurement, analysis, loudness passes,
// write) for a one-minute 48 kHz stereo file, beside one plain render of the same file through
// the processor in the same run: the job's cost is read as a number of plain renders.

#include "offline/AudioMeasurements.h"
#include "offline/DemoMix.h"
#include "offline/InputAudio.h"
#include "master/MasterJob.h"
#include "master/MasterOptions.h"
#include "offline/OfflineRenderer.h"
#include "shell/SavedSettings.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <sstream>

namespace
{
/** A one-minute demo mix written once as a 24-bit WAV in the temporary folder. */
const juce::File& oneMinuteFile()
{
    static const juce::File file = []
    {
        const auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quorvel-bench-one-minute.wav");
        const auto mix = quorvel::offline::makeDemoMix (48000.0, 60.0);
        f.deleteFile();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (f), 48000.0, 2, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (mix, 0, mix.getNumSamples());
        return f;
    }();
    return file;
}

void BM_PlainRenderOneMinute (benchmark::State& state)
{
    const auto input = quorvel::offline::InputAudio::openFile (oneMinuteFile());
    for (auto _ : state)
    {
        auto reader = input->read();
        float sum = 0.0f;
        quorvel::offline::OfflineRenderer::render (
            quorvel::SavedSettings().snapshot(), 48000.0, 2, [&] (juce::AudioBuffer<float>& block, int n) { reader->next (block, n); },
            input->getLength(), [&] (const float* const* channels, int n) { sum += channels[0][n - 1]; });
        benchmark::DoNotOptimize (sum);
    }
    state.counters["realtime_factor"] = benchmark::Counter (60.0 * static_cast<double> (state.iterations()), benchmark::Counter::kIsRate);
}

void BM_MeasureWrittenMinute (benchmark::State& state)
{
    const auto mix = quorvel::offline::makeDemoMix (48000.0, 60.0);
    for (auto _ : state)
        benchmark::DoNotOptimize (quorvel::offline::measureAudio (mix, 48000.0, { state.range (0) != 0, false }));
    state.SetLabel (state.range (0) != 0 ? "libebur128 and the 16x reference" : "libebur128 only");
}

void masterJob (benchmark::State& state, const char* mode)
{
    const auto output = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quorvel-bench-master.wav");
    const auto report = output.withFileExtension ("json");
    juce::String error;
    const auto options = quorvel::tools::parseMasterOptions ({ oneMinuteFile().getFullPathName(), "-o", output.getFullPathName(), "--force",
                                                               "--quiet", "--loudness", mode, "--report", report.getFullPathName() },
                                                             error);

    int passes = 0;
    for (auto _ : state)
    {
        std::ostringstream out, err;
        if (quorvel::tools::runMasterJob (*options, out, err) != 0)
            state.SkipWithError (err.str().c_str());
        passes = juce::JSON::parse (report)["passes"].size();
    }
    state.counters["passes"] = passes;
    state.counters["realtime_factor"] = benchmark::Counter (60.0 * static_cast<double> (state.iterations()), benchmark::Counter::kIsRate);
    output.deleteFile();
    report.deleteFile();
}

void BM_MasterJobOneMinuteIntegrated (benchmark::State& state)
{
    masterJob (state, "integrated");
}
void BM_MasterJobOneMinuteSection (benchmark::State& state)
{
    masterJob (state, "section");
}
} // namespace

BENCHMARK (BM_PlainRenderOneMinute)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);
BENCHMARK (BM_MeasureWrittenMinute)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);
BENCHMARK (BM_MasterJobOneMinuteIntegrated)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);
BENCHMARK (BM_MasterJobOneMinuteSection)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);

// The whole offline job as a user runs it (read, input measurement, analysis, loudness passes,
// write) for a one-minute 48 kHz stereo file and a four-minute song, each beside plain renders of
// the same file in turns in the same run: the job's cost is read as a number of plain renders.

#include "offline/AudioMeasurements.h"
#include "offline/DemoMix.h"
#include "offline/InputAudio.h"
#include "master/MasterJob.h"
#include "master/MasterOptions.h"
#include "offline/OfflineRenderer.h"
#include "shell/SavedSettings.h"
#include "BenchFiles.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <sstream>
#include <vector>

namespace
{
using quorvel::bench::fourMinuteSongFile;
using quorvel::bench::oneMinuteFile;
using quorvel::bench::plainRender;

void BM_PlainRenderOneMinute (benchmark::State& state)
{
    const auto input = quorvel::offline::InputAudio::openFile (oneMinuteFile());
    for (auto _ : state)
        plainRender (*input);
    state.counters["realtime_factor"] = benchmark::Counter (60.0 * static_cast<double> (state.iterations()), benchmark::Counter::kIsRate);
}

void BM_MeasureWrittenMinute (benchmark::State& state)
{
    const auto mix = quorvel::offline::makeDemoMix (48000.0, 60.0);
    for (auto _ : state)
        benchmark::DoNotOptimize (quorvel::offline::measureAudio (mix, 48000.0, { state.range (0) != 0, false }));
    state.SetLabel (state.range (0) != 0 ? "libebur128 and the 16x reference" : "libebur128 only");
}

// The whole job against a plain render of the same file, in turns (a render, then the job, each
// iteration): "renders" is the job's median time over the render's, the job's cost counted in
// plain renders, in the time a user waits (a pass writes and measures its file, and models the
// limiters, on threads beside its render); "cpu_renders" counts the processor time of all its
// threads the same way.
void masterJob (benchmark::State& state, const juce::File& file, double seconds, const char* mode)
{
    const auto output = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("quorvel-bench-master.wav");
    const auto report = output.withFileExtension ("json");
    juce::String error;
    const auto options = quorvel::tools::parseMasterOptions (
        { file.getFullPathName(), "-o", output.getFullPathName(), "--force", "--quiet", "--loudness", mode, "--report", report.getFullPathName() },
        error);
    const auto input = quorvel::offline::InputAudio::openFile (file);

    std::vector<double> renders, jobs, renderCpu, jobCpu;
    int passes = 0;
    for (auto _ : state)
    {
        auto start = std::chrono::steady_clock::now();
        auto cpu = std::clock();
        plainRender (*input);
        renders.push_back (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
        renderCpu.push_back ((double) (std::clock() - cpu));

        start = std::chrono::steady_clock::now();
        cpu = std::clock();
        std::ostringstream out, err;
        if (quorvel::tools::runMasterJob (*options, out, err) != 0)
            state.SkipWithError (err.str().c_str());
        jobs.push_back (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
        jobCpu.push_back ((double) (std::clock() - cpu));
        passes = juce::JSON::parse (report)["passes"].size();
    }
    const auto median = [] (std::vector<double> v)
    {
        std::sort (v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    state.counters["passes"] = passes;
    state.counters["renders"] = median (jobs) / median (renders);
    state.counters["cpu_renders"] = median (jobCpu) / median (renderCpu);
    state.counters["job_realtime"] = seconds / median (jobs);
    state.counters["render_realtime"] = seconds / median (renders);
    output.deleteFile();
    report.deleteFile();
}

void BM_MasterJobOneMinuteIntegrated (benchmark::State& state)
{
    masterJob (state, oneMinuteFile(), 60.0, "integrated");
}
void BM_MasterJobOneMinuteSection (benchmark::State& state)
{
    masterJob (state, oneMinuteFile(), 60.0, "section");
}
void BM_MasterJobFourMinuteSongIntegrated (benchmark::State& state)
{
    masterJob (state, fourMinuteSongFile(), 240.0, "integrated");
}
} // namespace

BENCHMARK (BM_PlainRenderOneMinute)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);
BENCHMARK (BM_MeasureWrittenMinute)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);
BENCHMARK (BM_MasterJobOneMinuteIntegrated)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (5);
BENCHMARK (BM_MasterJobOneMinuteSection)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (5);
BENCHMARK (BM_MasterJobFourMinuteSongIntegrated)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);

// The app's answer after a tweak: from a settled change of the settings to the whole master's new
// calibration (what brings "Whole master: ... on target" back to the meter strip and the level
// heard onto the target), for a four-minute mix, against a plain render of the same file with
// the same settings in turns in the same run: "renders" is the answer's median time over the
// render's (the time the user waits; "cpu_renders" the same for the processor time of all
// threads). Each turn
// moves the bass 2 dB one way or the other from the settings the last answer calibrated, after
// an analysis of the loudest section, as a user trying a change does. The session waits 0.8 s
// for a change to settle before it asks; that wait is not counted.

#include "BenchFiles.h"
#include "app/MasterRenderJob.h"
#include "app/MixFile.h"
#include "offline/OfflineAnalysis.h"
#include "shell/ParameterIds.h"
#include "TurnTiming.h"

#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

namespace
{
quorvel::app::MasterRenderJob::Result answer (const std::shared_ptr<const quorvel::app::MixFile>& mix, const juce::MemoryBlock& state)
{
    quorvel::app::MasterRenderJob job (quorvel::app::MasterRenderJob::Kind::calibration, mix, state, {}, quorvel::offline::DeliveryFormat {});
    while (! job.isFinished())
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    return job.getResult();
}

void AppSession_answerAfterATweak (benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const std::shared_ptr<const quorvel::app::MixFile> mix = quorvel::app::MixFile::open (quorvel::bench::fourMinuteSongFile());
    const auto& input = mix->getInput();

    quorvel::SavedSettings settings;
    const int capture = quorvel::offline::OfflineAnalysis::captureLength (input.getSampleRate());
    auto section = input.read (mix->loudestSectionStart (capture));
    quorvel::offline::OfflineAnalysis::run (settings, input.getSampleRate(), input.getNumChannels(),
                                            [&] (juce::AudioBuffer<float>& block, int n) { section->next (block, n); });
    const auto first = answer (mix, settings.write());
    settings.setCalibration (first.calibration, first.ceilingMarginDb);
    const float bass = settings.value (quorvel::ParamIds::bass);

    std::vector<double> renders, answers, renderCpu, answerCpu;
    int passes = 0, onTarget = 0, turns = 0;
    for (auto _ : state)
    {
        auto start = Clock::now();
        auto cpu = std::clock();
        quorvel::bench::plainRender (input, settings.snapshot());
        renders.push_back (std::chrono::duration<double> (Clock::now() - start).count());
        renderCpu.push_back ((double) (std::clock() - cpu));

        settings.setByGesture (quorvel::ParamIds::bass, turns % 2 == 0 ? bass + 2.0f : bass);
        start = Clock::now();
        cpu = std::clock();
        const auto result = answer (mix, settings.write());
        answers.push_back (std::chrono::duration<double> (Clock::now() - start).count());
        answerCpu.push_back ((double) (std::clock() - cpu));
        if (! result.written)
            state.SkipWithError (result.error.toRawUTF8());
        settings.setCalibration (result.calibration, result.ceilingMarginDb);
        passes += result.passes;
        onTarget += result.verdict.words() == "on target" ? 1 : 0;
        ++turns;
    }
    state.counters["renders"] = quorvel::bench::median (answers) / quorvel::bench::median (renders);
    state.counters["cpu_renders"] = quorvel::bench::median (answerCpu) / quorvel::bench::median (renderCpu);
    state.counters["answer_seconds"] = quorvel::bench::median (answers);
    state.counters["render_seconds"] = quorvel::bench::median (renders);
    state.counters["passes_per_answer"] = turns > 0 ? (double) passes / turns : 0.0;
    state.counters["on_target"] = turns > 0 ? (double) onTarget / turns : 0.0;
}
} // namespace

BENCHMARK (AppSession_answerAfterATweak)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (6);

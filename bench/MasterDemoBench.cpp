// Mastering the one-minute demo mix as quorvel-master does (analysis included), without the
// file writing: measures the processor's analysis and offline render end to end.

#include "offline/DemoMix.h"
#include "offline/OfflineAnalysis.h"
#include "offline/OfflineRenderer.h"

#include <benchmark/benchmark.h>

namespace
{
void BM_MasterOneMinuteDemo (benchmark::State& state)
{
    const auto demo = quorvel::offline::makeDemoMix (48000.0, 60.0);

    for (auto _ : state)
    {
        using quorvel::offline::OfflineRenderer;
        quorvel::SavedSettings settings;
        const auto outcome = quorvel::offline::OfflineAnalysis::run (settings, 48000.0, 2, OfflineRenderer::memorySource (demo, 20 * 48000));
        OfflineRenderer::RenderStatistics statistics;
        auto output = OfflineRenderer::render (settings.snapshot(), 48000.0, demo, statistics);
        benchmark::DoNotOptimize (output);
        if (outcome.state != quorvel::AnalysisState::ready)
            state.SkipWithError ("the analysis did not apply a proposal");
    }

    state.counters["realtime_factor"] = benchmark::Counter (60.0 * static_cast<double> (state.iterations()), benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK (BM_MasterOneMinuteDemo)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (3);

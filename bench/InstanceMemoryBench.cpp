// The heap one plug-in instance holds once prepared, beside its 20-second analysis capture (whose
// size follows from the rate: channels x 20 s x 4 bytes), at 48 and 192 kHz stereo. Not a timing:
// the figures are reported as counters of a single pass.

#include "shell/QuorvelProcessor.h"

#include <benchmark/benchmark.h>

#include <memory>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace
{
#if defined(__GLIBC__)
/** Bytes the C allocator has handed out and not taken back: small blocks and mapped large ones. */
double heapInUse()
{
    const auto info = mallinfo2();
    return static_cast<double> (info.uordblks) + static_cast<double> (info.hblkhd);
}
#endif

void instanceHeap (benchmark::State& state)
{
#if defined(__GLIBC__)
    const double rate = static_cast<double> (state.range (0));
    double heapMegabytes = 0.0, captureMegabytes = 0.0;
    for (auto _ : state)
    {
        const auto before = heapInUse();
        auto processor = std::make_unique<quorvel::QuorvelProcessor>();
        processor->prepareToPlay (rate, 512);
        const auto after = heapInUse();

        captureMegabytes = 2.0 * processor->getCaptureLength() * sizeof (float) / 1.0e6;
        heapMegabytes = (after - before) / 1.0e6 - captureMegabytes;
        processor->releaseResources();
    }
    state.counters["heap_MB_without_capture"] = heapMegabytes;
    state.counters["capture_MB"] = captureMegabytes;
#else
    state.SkipWithError ("heap figures need glibc's mallinfo2");
#endif
}
} // namespace

BENCHMARK (instanceHeap)->Name ("QuorvelProcessor heap after prepareToPlay, stereo")->Arg (48000)->Arg (192000)->Iterations (1);

#pragma once

// Timing two pieces of work in turns, in this thread's CPU time, so that a ratio between them
// holds on a machine whose speed swings from one minute to the next: each benchmark iteration
// runs a turn of the one, then a turn of the other, and the medians over the turns are compared.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <vector>

namespace quorvel::bench
{
/** Seconds of CPU time this thread has used (wall time where the system has no thread clock). */
inline double threadSeconds()
{
#if defined(CLOCK_THREAD_CPUTIME_ID)
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + 1.0e-9 * static_cast<double> (t.tv_nsec);
#else
    return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
#endif
}

inline double median (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

/** Runs `work` and `reference` in turns of `turnLength` calls each, every call covering
    `secondsOfAudio`, and reports both as realtime factors (the medians over the turns) and the
    work's factor over the reference's as "ratio". */
inline void timeInTurns (benchmark::State& state, double secondsOfAudio, int turnLength, const std::function<void()>& work,
                         const std::function<void()>& reference, const char* referenceName = "reference_realtime")
{
    std::vector<double> workTurns, referenceTurns;
    for (auto _ : state)
    {
        auto start = threadSeconds();
        for (int i = 0; i < turnLength; ++i)
            work();
        workTurns.push_back (threadSeconds() - start);

        start = threadSeconds();
        for (int i = 0; i < turnLength; ++i)
            reference();
        referenceTurns.push_back (threadSeconds() - start);
    }

    const double seconds = secondsOfAudio * turnLength;
    const double workRealtime = seconds / median (workTurns);
    const double referenceRealtime = seconds / median (referenceTurns);
    state.counters["realtime"] = workRealtime;
    state.counters[referenceName] = referenceRealtime;
    state.counters["ratio"] = workRealtime / referenceRealtime;
}
} // namespace quorvel::bench

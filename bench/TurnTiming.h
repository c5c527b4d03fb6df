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

/** Median seconds per call of each piece of work. */
struct TurnMedians
{
    double work = 0.0, reference = 0.0;
};

/** Runs `work` and `reference` in turns of `turnLength` calls each, per benchmark iteration, and
    returns the median time per call of each over the turns. `untimed`, when given, runs before
    every call of `work` without being timed (the audio a window's tick would find, say). */
inline TurnMedians timeInTurns (benchmark::State& state, int turnLength, const std::function<void()>& work, const std::function<void()>& reference,
                                const std::function<void()>& untimed = {})
{
    std::vector<double> workTurns, referenceTurns;
    for (auto _ : state)
    {
        double spent = 0.0;
        for (int i = 0; i < turnLength; ++i)
        {
            if (untimed)
                untimed();
            const auto start = threadSeconds();
            work();
            spent += threadSeconds() - start;
        }
        workTurns.push_back (spent / turnLength);

        const auto start = threadSeconds();
        for (int i = 0; i < turnLength; ++i)
            reference();
        referenceTurns.push_back ((threadSeconds() - start) / turnLength);
    }
    return { median (workTurns), median (referenceTurns) };
}

/** Reports two realtime factors, each call covering `secondsOfAudio`, and the work's factor over
    the reference's as "ratio". */
inline void reportRealtime (benchmark::State& state, const TurnMedians& medians, double secondsOfAudio, const char* referenceName)
{
    state.counters["realtime"] = secondsOfAudio / medians.work;
    state.counters[referenceName] = secondsOfAudio / medians.reference;
    state.counters["ratio"] = medians.reference / medians.work;
}
} // namespace quorvel::bench

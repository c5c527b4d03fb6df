#pragma once

#include "dsp/LimiterLoudnessModel.h"
#include "dsp/LoudnessMeter.h"
#include "dsp/PublishedRecord.h"
#include "dsp/SettingsSnapshot.h"

#include <cstdint>

namespace quorvel
{
/** What a pass measured, as the message thread reads it. */
struct PassReadings
{
    double integratedLufs = -100.0;                   // gated loudness of the counted audio; -100 while none passes the gates
    double seconds = 0.0;                             // audio counted so far
    std::uint32_t passNumber = 0;                     // changes whenever the measurement starts again
    SettingsSnapshot settings;                        // what the counted audio was processed with
    LimiterLoudnessModel::Loudnesses limiterLanes {}; // how its loudness would move with the gain (LimiterLoudnessModel)
};

/** The master as it would be exported, measured while the host plays: the integrated loudness
    of the limiters' output and a model of how it would move with the loudness gain.

    Only chunks that are the exported master count: not bypassed, gain match off (it sits in
    front of the limiters, so a matched pass is not the master), neither while an analysis listens
    nor while it builds, and not the digital silence a stopped host sends. A change of any
    setting that alters the master (everything but bypass and gain match) starts the measurement
    again. The window's meters are not touched.

    Threads: `prepare` while no block runs; `follow`, `counts`, `addOutput` and `publish` on the
    audio thread, the record's one writer, never allocating; `read` from any thread. */
class PassMeasurement
{
public:
    /** Sizes it; the look-ahead is the limiter's at the base rate, the latency the chain's (the
        output that still carries audio from before a restart). Starts afresh. May allocate.
        Publishes nothing: the audio thread's first block does. */
    void prepare (double sampleRate, int numChannels, int lookaheadSamples, int latencySamples);

    /** The block's settings: a change that alters the master starts the measurement again, once
        the settings rest (they move every block while a host automates one): the meters are
        cleared then, and nothing is counted before. */
    void follow (const SettingsSnapshot& settings) noexcept;

    /** Starts the measurement again (the next block's settings are taken as they come). */
    void restart() noexcept;

    /** Whether a chunk of the chain's input counts, given whether the chain plays the plain
        master and whether an analysis is listening or building. */
    bool counts (const float* const* input, int numChannels, int numSamples, bool plainMaster, bool analysing) const noexcept;

    /** The model that files the signal entering the limiters for a counted chunk. */
    LimiterLoudnessModel& getLimiterModel() noexcept { return model; }

    /** A chunk that does not count: the chain's delay (and its filters' ring) carries its audio
        into the output of the next chunks, which is left out too. */
    void leaveOut() noexcept { outputToSkip = latency; }

    /** The limiters' output of a counted chunk. */
    void addOutput (const float* const* output, int numSamples) noexcept;

    /** addOutput in two halves, for a caller that feeds the meter itself (beside others): how
        many of the chunk's first samples are not this pass's (the chain's delay still holds audio
        from before a restart or a chunk left out); the rest goes into getMeter(). */
    int outputLeftOut (int numSamples) noexcept;
    LoudnessMeter& getMeter() noexcept { return meter; }

    /** Hands what is measured so far to the readers: every 0.1 s of audio (the gated readings
        walk histograms), and at once after a restart. */
    void publishWhenDue (int numSamples) noexcept;
    void publish() noexcept;

    PassReadings read() const noexcept { return published.read(); }

    /** Whether two settings give different masters (bypass and gain match aside). */
    static bool altersMaster (const SettingsSnapshot& a, const SettingsSnapshot& b) noexcept;

private:
    LoudnessMeter meter;
    LimiterLoudnessModel model;
    PublishedRecord<PassReadings> published;
    SettingsSnapshot settings;
    bool following = false;
    bool stale = false; // the settings moved: the meters still hold the last pass's audio
    double sampleRate = 48000.0;
    std::int64_t samplesCounted = 0;
    int latency = 0, outputToSkip = 0;
    int samplesToPublish = 0, publishInterval = 24000;
    std::uint32_t passNumber = 0;
};
} // namespace quorvel

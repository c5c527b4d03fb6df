// The eight-lane loops against the four-lane ones they stand in for: the same bits.

#include "dsp/MasteringEngine.h"
#include "dsp/WideKernels.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

using namespace quorvel;

namespace
{
/** The wide kernels off (or on where the machine has them) while it lives. */
struct WideKernelsAllowed
{
    explicit WideKernelsAllowed (bool allowed) { wide::allow (allowed); }
    ~WideKernelsAllowed() { wide::allow (true); }
};

struct Run
{
    juce::AudioBuffer<float> output;
    MeterReadings readings;
    PassReadings pass;
};

// An analysed master as a host plays it, meters read and the pass measured: every wide loop (the
// equaliser's sections, the limiter's oversampler, both true-peak screens, the limiters' model)
// has its part.
Run play (bool wideAllowed, double rate, int channels)
{
    const WideKernelsAllowed allowed (wideAllowed);
    SettingsSnapshot settings;
    settings.calibration = -24.0f;
    settings.dynamics = 60.0f;
    settings.bass = 3.0f;
    settings.mids = -2.0f;
    settings.treble = 2.5f;
    settings.presence = 1.5f;
    settings.highpass = 40.0f;
    settings.deess = 40.0f;
    auto engine = std::make_unique<MasteringEngine>();
    engine->prepare (rate, 512, channels, settings);
    engine->setPassesMeasured (true);

    Run run;
    run.output.setSize (channels, (int) (6.0 * rate));
    std::mt19937 rng (4);
    std::normal_distribution<float> noise (0.0f, 0.2f);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < run.output.getNumSamples(); ++i)
            run.output.setSample (ch, i, noise (rng) * (1.0f + 0.8f * (float) std::sin (i * 3.0e-4)));
    for (int start = 0; start < run.output.getNumSamples(); start += 512)
    {
        juce::AudioBuffer<float> block (run.output.getArrayOfWritePointers(), channels, start, std::min (512, run.output.getNumSamples() - start));
        engine->processBlock (block, settings);
    }
    run.readings = engine->getReadings();
    run.pass = engine->getPassReadings();
    return run;
}
} // namespace

TEST (WideKernels, GiveTheFourLaneLoopsBits)
{
    if (! wide::available())
        GTEST_SKIP() << "this processor does not run AVX: only the four-lane loops run here";

    for (const auto& [rate, channels] : { std::pair<double, int> { 44100.0, 2 }, { 48000.0, 1 }, { 96000.0, 2 } })
    {
        SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (channels) + " channel(s)");
        const auto narrow = play (false, rate, channels), wideRun = play (true, rate, channels);
        for (int ch = 0; ch < channels; ++ch)
            ASSERT_EQ (std::memcmp (narrow.output.getReadPointer (ch), wideRun.output.getReadPointer (ch), sizeof (float) * (size_t) narrow.output.getNumSamples()), 0);
        EXPECT_EQ (narrow.readings.maxTruePeakDb, wideRun.readings.maxTruePeakDb);
        EXPECT_EQ (narrow.readings.outputIntegratedLufs, wideRun.readings.outputIntegratedLufs);
        EXPECT_EQ (narrow.pass.integratedLufs, wideRun.pass.integratedLufs);
        EXPECT_GT (narrow.pass.limiterLanes[(size_t) LimiterLoudnessModel::unchangedLane], -30.0);
        for (size_t lane = 0; lane < narrow.pass.limiterLanes.size(); ++lane)
            EXPECT_EQ (narrow.pass.limiterLanes[lane], wideRun.pass.limiterLanes[lane]) << lane;
    }
}

#include "shell/ParameterIds.h"
#include "support/AllocationCounter.h"
#include "support/EngineHarness.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace quorvel;
using quorvel::test::allFinite;
using quorvel::test::EngineHarness;
using quorvel::test::makeNoise;
using quorvel::test::ProcessorHarness;

namespace
{
// Settings that make every stage of the chain do real work.
SettingsSnapshot busySettings()
{
    SettingsSnapshot s;
    s.input = 2.5f;
    s.dynamics = 60.0f;
    s.width = 130.0f;
    s.bass = 2.0f;
    s.mids = -1.5f;
    s.treble = 3.0f;
    s.presence = 1.0f;
    s.deess = 40.0f;
    s.highpass = 45.0f;
    s.amount = 80.0f;
    s.target = -9.0f;
    return s;
}

// The same settings through the processor's parameters.
void setBusySettings (ProcessorHarness& h)
{
    h.set (ParamIds::input, 2.5f);
    h.set (ParamIds::dynamics, 60.0f);
    h.set (ParamIds::width, 130.0f);
    h.set (ParamIds::bass, 2.0f);
    h.set (ParamIds::mids, -1.5f);
    h.set (ParamIds::treble, 3.0f);
    h.set (ParamIds::presence, 1.0f);
    h.set (ParamIds::deess, 40.0f);
    h.set (ParamIds::highpass, 45.0f);
    h.set (ParamIds::amount, 80.0f);
    h.set (ParamIds::target, -9.0f);
}

float maxAbsDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channels)
{
    float worst = 0.0f;
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
    return worst;
}

} // namespace

TEST (BlockPath, OutputDoesNotDependOnHostBlockSizes)
{
    const auto input = makeNoise (2, 48000, 0.4f, 3);

    const auto render = [&] (const std::function<int (int)>& sizes)
    {
        EngineHarness h (2, 48000.0, 4096, busySettings()); // chunkSize 1024: a 4096 block is four chunks
        juce::AudioBuffer<float> buffer (input);
        h.processWith (buffer, sizes);
        return buffer;
    };

    const auto whole = render ([] (int) { return 4096; });
    const auto single = render ([] (int) { return 1; });

    std::mt19937 rng (11);
    std::uniform_int_distribution<int> size (1, 4096);
    const auto random = render ([&] (int) { return size (rng); });

    EXPECT_EQ (maxAbsDifference (whole, single, 2), 0.0f);
    EXPECT_EQ (maxAbsDifference (whole, random, 2), 0.0f);
}

TEST (BlockPath, ExtraHostChannelsAreClearedAndMonoProcessesChannelZeroOnly)
{
    struct Case
    {
        int layoutChannels;
        int hostChannels;
    };
    for (const auto& c : { Case { 2, 4 }, Case { 1, 2 } })
    {
        SCOPED_TRACE (c.layoutChannels);
        SettingsSnapshot bypassed;
        bypassed.bypass = true;
        EngineHarness h (c.layoutChannels, 48000.0, 512, bypassed);
        auto buffer = makeNoise (c.hostChannels, 6000, 0.5f, 5);
        const auto original = buffer;
        h.process (buffer, 512);

        for (int ch = c.layoutChannels; ch < c.hostChannels; ++ch)
            EXPECT_EQ (buffer.getMagnitude (ch, 0, buffer.getNumSamples()), 0.0f) << ch;

        // The processed channels carry their own input, delayed by the reported latency, once the
        // bypass crossfade (35 ms) has settled.
        const int latency = h->getLatencySamples();
        for (int ch = 0; ch < c.layoutChannels; ++ch)
            for (int i = 2400; i < buffer.getNumSamples(); ++i)
                ASSERT_EQ (buffer.getSample (ch, i), original.getSample (ch, i - latency)) << ch << " @ " << i;
    }
}

TEST (BlockPath, BypassedEntryEqualsBypassParameter)
{
    const auto input = makeNoise (2, 24000, 0.3f, 9);

    ProcessorHarness viaParameter, viaEntry;
    setBusySettings (viaParameter);
    setBusySettings (viaEntry);
    viaParameter.set (ParamIds::bypass, 1.0f);

    juce::AudioBuffer<float> a (input), b (input);
    viaParameter.process (a, 512);
    viaEntry.process (b, 512, true);

    EXPECT_EQ (maxAbsDifference (a, b, 2), 0.0f);

    // Once the bypass crossfade has settled the output is the input delayed by the reported latency.
    const int latency = viaEntry->getLatencySamples();
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 4800; i < input.getNumSamples(); ++i)
            ASSERT_EQ (b.getSample (ch, i), input.getSample (ch, i - latency)) << ch << " @ " << i;

    // The meters keep running while bypassed.
    EXPECT_GT (viaEntry->getReadings().outputMomentaryLufs, -100.0f);
}

TEST (BlockPath, DoubleBuffersMatchFloatBuffers)
{
    const auto input = makeNoise (2, 24000, 0.4f, 21);

    EngineHarness f (2, 48000.0, 512, busySettings()), d (2, 48000.0, 512, busySettings());

    juce::AudioBuffer<float> floats (input);
    juce::AudioBuffer<double> doubles (2, input.getNumSamples());
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            doubles.setSample (ch, i, input.getSample (ch, i));

    f.process (floats, 512);
    d.process (doubles, 512);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            ASSERT_EQ (static_cast<float> (doubles.getSample (ch, i)), floats.getSample (ch, i)) << ch << " @ " << i;
}

TEST (BlockPath, NonFiniteAndHugeInputNeverReachesOutputOrMeters)
{
    EngineHarness h (2, 48000.0, 512, busySettings());
    auto buffer = makeNoise (2, 48000, 0.3f, 4);
    const float specials[] = { std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(),
                               1.0e30f,
                               -1.0e30f,
                               3.0e38f };
    for (int i = 0; i < buffer.getNumSamples(); i += 97)
        buffer.setSample (i % 2, i, specials[(i / 97) % 6]);

    h.process (buffer, 480);
    EXPECT_TRUE (allFinite (buffer));

    juce::AudioBuffer<double> doubles (2, 4096);
    for (int i = 0; i < 4096; ++i)
        doubles.setSample (i % 2, i, i % 3 == 0 ? 1.0e300 : std::numeric_limits<double>::quiet_NaN());
    h.process (doubles, 4096);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4096; ++i)
            ASSERT_TRUE (std::isfinite (doubles.getSample (ch, i)));

    const auto meters = h->getReadings();
    for (const auto value : { meters.inputMomentaryLufs, meters.outputMomentaryLufs, meters.outputIntegratedLufs, meters.maxTruePeakDb,
                              meters.inputPeakDb[0], meters.outputPeakDb[1] })
        EXPECT_TRUE (std::isfinite (value));

    // Input beyond +-32 is limited to +-32 before anything measures it.
    EXPECT_LE (meters.inputPeakDb[0], 20.0f * std::log10 (32.0f) + 0.001f);
}

TEST (BlockPath, ZeroLengthBlockStillServesRequests)
{
    EngineHarness h;
    ASSERT_TRUE (h->getCapture().requestAnalysis (true));

    juce::AudioBuffer<float> empty (2, 0);
    h->processBlock (empty, h.settings);
    EXPECT_EQ (h->getCapture().getState(), (int) AnalysisState::listening);

    h->getCapture().cancelAnalysis();
    h->processBlock (empty, h.settings);
    EXPECT_EQ (h->getCapture().getState(), (int) AnalysisState::cancelled);
    EXPECT_FLOAT_EQ (h->getCapture().getProgress(), 0.0f);
}

TEST (BlockPath, AudioThreadNeverAllocates)
{
    ProcessorHarness h (2, 48000.0, 4096);
    std::mt19937 rng (99);
    std::uniform_int_distribution<int> sizes (1, 4096);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    auto source = makeNoise (2, 4096, 0.8f, 12);
    juce::AudioBuffer<float> block (2, 4096);
    juce::AudioBuffer<double> doubleBlock (2, 4096);
    juce::MidiBuffer midi;
    auto& params = h->getParameters();

    std::size_t allocations = 0;
    for (int i = 0; i < 3000; ++i)
    {
        // Between blocks: parameter changes, resets, bypass toggles and analysis requests.
        params[(int) (unit (rng) * 14.99f)]->setValueNotifyingHost (unit (rng));
        if (i % 7 == 0)
            h->requestMeterReset();
        if (i % 11 == 0)
            h->reset();
        if (i % 13 == 0)
            h->requestAnalysis();
        if (i % 17 == 0)
            h->cancelAnalysis();
        h->getScope().setWatched (i % 5 != 0);

        const int n = sizes (rng);
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, 0, n);
        for (int ch = 0; ch < 2; ++ch)
            view.copyFrom (ch, 0, source, ch, 0, n);

        test::ScopedAllocationCounter counter;
        if (i % 9 == 0)
        {
            juce::AudioBuffer<double> doubleView (doubleBlock.getArrayOfWritePointers(), 2, 0, n);
            h->processBlock (doubleView, midi);
        }
        else if (i % 10 == 0)
            h->processBlockBypassed (view, midi);
        else
            h->processBlock (view, midi);
        allocations += counter.allocations();
    }

    EXPECT_EQ (allocations, 0u);
}

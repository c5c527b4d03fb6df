// The sink thread beside a render: what goes in comes out, in order, once; a failing sink's
// exception reaches the render; the limiters' model fed beside the render models what the engine's
// own would.

#include "dsp/MasteringEngine.h"
#include "offline/BlockSinkThread.h"
#include "offline/DemoMix.h"
#include "offline/OfflineRenderer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

using quorvel::offline::BlockSinkThread;

TEST (BlockSinkThread, TheSinkGetsEverySamplePushedInOrderAndAFailureReachesThePusher)
{
    // Three channels in blocks of every size, through a sink slower than the pushing at times.
    std::mt19937 rng (9);
    std::vector<float> sent[3], received[3];
    {
        BlockSinkThread thread (3,
                                [&] (const float* const* c, int n)
                                {
                                    for (int ch = 0; ch < 3; ++ch)
                                        received[ch].insert (received[ch].end(), c[ch], c[ch] + n);
                                    if (n % 7 == 0)
                                        std::this_thread::sleep_for (std::chrono::microseconds (200));
                                });
        std::uniform_int_distribution<int> sizes (0, 20000);
        std::vector<float> block[3];
        for (int b = 0; b < 60; ++b)
        {
            const int n = sizes (rng);
            const float* pointers[3];
            for (int ch = 0; ch < 3; ++ch)
            {
                block[ch].resize ((size_t) n);
                for (auto& x : block[ch])
                    x = (float) rng();
                sent[ch].insert (sent[ch].end(), block[ch].begin(), block[ch].end());
                pointers[ch] = block[ch].data();
            }
            thread.push (pointers, n);
        }
        thread.finish();
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_TRUE (received[ch] == sent[ch]) << ch;
    }

    // A sink that fails stops taking blocks; the pusher gets its exception, and so does finish.
    int calls = 0;
    BlockSinkThread failing (1,
                             [&] (const float* const*, int)
                             {
                                 if (++calls == 2)
                                     throw std::runtime_error ("disk full");
                             });
    std::vector<float> samples (100000, 0.5f);
    const float* pointer[1] = { samples.data() };
    bool thrown = false;
    try
    {
        for (int b = 0; b < 100; ++b)
            failing.push (pointer, (int) samples.size());
    }
    catch (const std::runtime_error& e)
    {
        thrown = std::string (e.what()) == "disk full";
    }
    EXPECT_TRUE (thrown);
    EXPECT_THROW (failing.finish(), std::runtime_error);
    EXPECT_EQ (calls, 2);

    // Left without finishing, it drops what is queued and stops.
    BlockSinkThread abandoned (2, [] (const float* const*, int) { std::this_thread::sleep_for (std::chrono::milliseconds (1)); });
    const float* two[2] = { samples.data(), samples.data() };
    abandoned.push (two, 50000);
}

TEST (BlockSinkThread, TheLimitersModelledBesideTheRenderAreTheEnginesOwnModel)
{
    // The same render, its limiters modelled on the render's thread by the engine's own model and
    // beside it by the renderer: the lanes agree to the bit.
    const double rate = 44100.0;
    const auto mix = quorvel::offline::makeDemoMix (rate, 12.0);
    quorvel::SettingsSnapshot settings;
    settings.calibration = -21.0f;

    const auto statistics = quorvel::offline::OfflineRenderer::render (
        settings, rate, 2, quorvel::offline::OfflineRenderer::memorySource (mix), mix.getNumSamples(), [] (const float* const*, int) {}, {},
        quorvel::offline::OfflineRenderer::Options { false, true });

    auto engine = std::make_unique<quorvel::MasteringEngine>();
    engine->setMetersFed (false);
    engine->setPassesMeasured (true);
    engine->prepare (rate, quorvel::offline::OfflineRenderer::hostBlockSize, 2, settings);
    quorvel::LimiterLoudnessModel model;
    model.prepare (rate, 2, engine->getLimiterLookaheadSamples());
    engine->setLimiterInputTap (&model);
    const auto source = quorvel::offline::OfflineRenderer::memorySource (mix);
    const int total = mix.getNumSamples() + engine->getLatencySamples();
    juce::AudioBuffer<float> block (2, quorvel::offline::OfflineRenderer::hostBlockSize);
    for (int done = 0; done < total; done += block.getNumSamples())
    {
        const int n = std::min (quorvel::offline::OfflineRenderer::hostBlockSize, total - done);
        block.setSize (2, n, false, false, true);
        block.clear();
        source (block, std::max (0, std::min (n, mix.getNumSamples() - done)));
        engine->processBlock (block, settings);
    }

    const auto lanes = model.getLoudnesses();
    ASSERT_GT (lanes[(size_t) quorvel::LimiterLoudnessModel::unchangedLane], -30.0);
    for (size_t lane = 0; lane < lanes.size(); ++lane)
        EXPECT_EQ (statistics.limiterLanes[lane], lanes[lane]) << lane;
}

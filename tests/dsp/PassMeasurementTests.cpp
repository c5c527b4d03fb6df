// The measurement of the pass a host plays, for MATCH: what it counts as measured, and which
// thread publishes it.

#include "dsp/PassMeasurement.h"

#include <gtest/gtest.h>

#include <vector>

using namespace quorvel;

TEST (PassMeasurement, IsPublishedByTheAudioThreadAloneNotByPrepare)
{
    // Preparing (message thread) leaves the record as it was; the first block publishes.
    PassMeasurement pass;
    pass.prepare (48000.0, 2, 64, 300);
    const auto before = pass.read().passNumber;
    pass.prepare (44100.0, 2, 64, 300);
    EXPECT_EQ (pass.read().passNumber, before);

    SettingsSnapshot settings;
    pass.follow (settings);
    EXPECT_NE (pass.read().passNumber, before);
}

namespace
{
// Plays blocks through a pass measurement as the engine does; returns the counted seconds.
struct PassFeed
{
    static constexpr int block = 512;
    PassMeasurement pass;
    std::vector<float> left = std::vector<float> (block, 0.25f), right = std::vector<float> (block, -0.25f);

    PassFeed() { pass.prepare (48000.0, 2, 64, 300); }

    void play (const SettingsSnapshot& settings)
    {
        const float* channels[] = { left.data(), right.data() };
        pass.follow (settings);
        if (pass.counts (channels, 2, block, true, false))
            pass.addOutput (channels, block);
        else
            pass.leaveOut();
        pass.publishWhenDue (block);
    }
};
} // namespace

TEST (PassMeasurement, OnlyTheAudioMeasuredCountsAndAutomationRestartsItOnceItRests)
{
    PassFeed feed;
    SettingsSnapshot settings;
    constexpr int blocks = 200;
    for (int i = 0; i < blocks; ++i)
        feed.play (settings);
    feed.pass.publish();

    // The first block takes the settings; then the chain's delay and its filters' 0.1 s ring are
    // left out of the pass: they are not measured, so they are not counted either.
    const int leftOut = 300 + 4800;
    const double expected = (double) ((blocks - 1) * PassFeed::block - leftOut) / 48000.0;
    EXPECT_NEAR (feed.pass.read().seconds, expected, 0.5 / 48000.0);
    EXPECT_GT (feed.pass.read().integratedLufs, -70.0);

    // A host automating the input trim moves it every block: nothing is counted meanwhile.
    for (int i = 0; i < blocks; ++i)
    {
        settings.input = (i % 2 == 0) ? 0.1f : 0.0f;
        feed.play (settings);
        ASSERT_EQ (feed.pass.read().seconds, 0.0) << "block " << i;
        ASSERT_EQ (feed.pass.read().integratedLufs, -100.0) << "block " << i;
    }

    // Once it rests, the pass starts again with the settings it rests at (those of the last
    // automated block, whose output is left out as any restart's is).
    for (int i = 0; i < blocks; ++i)
        feed.play (settings);
    feed.pass.publish();
    EXPECT_NEAR (feed.pass.read().seconds, (double) (blocks * PassFeed::block - leftOut) / 48000.0, 0.5 / 48000.0);
    EXPECT_EQ (feed.pass.read().settings.input, settings.input);
}

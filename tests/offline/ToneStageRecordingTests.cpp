// A render that replays the tone and dynamics stages kept by an earlier render of the same input
// and settings, at another calibration and working ceiling, is that render worked in full to the
// bit (output, readings, the limiters' model); a recording that cannot be replayed is never
// replayed, and a replay that cannot be read back is rendered again.

#include "offline/DemoMix.h"
#include "offline/InputAudio.h"
#include "offline/LoudnessPasses.h"
#include "offline/OfflineRenderer.h"
#include "offline/ToneStageRecording.h"
#include "shell/SavedSettings.h"
#include "support/FreshFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

using quorvel::offline::OfflineRenderer;
using quorvel::offline::ToneStageRecording;

namespace
{
// A folder of the test's own, removed with what it holds.
struct Folder
{
    juce::File file = quorvel::test::makeFreshFolder ("quorvel-tone-stage");
    ~Folder() { file.deleteRecursively(); }
    const juce::File& getFile() const noexcept { return file; }
};

struct Rendered
{
    juce::AudioBuffer<float> audio;
    OfflineRenderer::RenderStatistics statistics;
};

Rendered render (const juce::AudioBuffer<float>& mix, double rate, const quorvel::SettingsSnapshot& settings, quorvel::ToneStageStore* store)
{
    Rendered out;
    out.audio.setSize (mix.getNumChannels(), mix.getNumSamples());
    int written = 0;
    out.statistics = OfflineRenderer::render (
        settings, rate, mix.getNumChannels(), OfflineRenderer::memorySource (mix), mix.getNumSamples(),
        [&] (const float* const* c, int n)
        {
            for (int ch = 0; ch < out.audio.getNumChannels(); ++ch)
                out.audio.copyFrom (ch, written, c[ch], n);
            written += n;
        },
        {}, OfflineRenderer::Options { false, true, store });
    return out;
}

void expectSame (const Rendered& replayed, const Rendered& worked)
{
    ASSERT_EQ (replayed.audio.getNumSamples(), worked.audio.getNumSamples());
    for (int ch = 0; ch < worked.audio.getNumChannels(); ++ch)
        EXPECT_EQ (0, std::memcmp (replayed.audio.getReadPointer (ch), worked.audio.getReadPointer (ch),
                                   sizeof (float) * (size_t) worked.audio.getNumSamples()))
            << "channel " << ch;
    EXPECT_EQ (replayed.statistics.maxCompressorReductionDb, worked.statistics.maxCompressorReductionDb);
    EXPECT_EQ (replayed.statistics.maxDeesserReductionDb, worked.statistics.maxDeesserReductionDb);
    EXPECT_EQ (replayed.statistics.maxLimiterReductionDb, worked.statistics.maxLimiterReductionDb);
    for (size_t lane = 0; lane < worked.statistics.limiterLanes.size(); ++lane)
        EXPECT_EQ (replayed.statistics.limiterLanes[lane], worked.statistics.limiterLanes[lane]) << lane;
}
} // namespace

TEST (ToneStageRecording, AReplayIsTheRenderWorkedInFullAtAnotherCalibrationAndCeiling)
{
    const Folder folder;
    ASSERT_TRUE (folder.getFile().isDirectory());

    // Mono and stereo, the stages busy (equaliser, high-pass, de-esser, compressor, narrower).
    for (const int channels : { 1, 2 })
    {
        SCOPED_TRACE (channels);
        const double rate = 44100.0;
        auto mix = quorvel::offline::makeDemoMix (rate, 9.0);
        mix.setSize (channels, mix.getNumSamples(), true);

        quorvel::SettingsSnapshot settings;
        settings.bass = 3.0f;
        settings.presence = -2.0f;
        settings.highpass = 40.0f;
        settings.deess = 60.0f;
        settings.dynamics = 70.0f;
        settings.width = 80.0f;
        settings.amount = 90.0f;
        settings.calibration = -21.0f;

        auto recording = ToneStageRecording::beside (folder.getFile().getChildFile ("master.wav"), channels, 0);
        ASSERT_NE (recording, nullptr);
        ASSERT_TRUE (recording->startRender (settings, rate));
        const auto kept = render (mix, rate, settings, recording.get());
        ASSERT_TRUE (recording->finishRender());
        ASSERT_TRUE (recording->isComplete());
        expectSame (kept, render (mix, rate, settings, nullptr)); // keeping changes nothing

        // Louder into the limiters and under a lower working ceiling: replayed twice, each the
        // render worked in full.
        for (const auto [calibration, margin] : { std::pair { -24.5f, 0.6f }, std::pair { -17.0f, 0.0f } })
        {
            auto next = settings;
            next.calibration = calibration;
            next.ceilingMargin = margin;
            ASSERT_TRUE (recording->startRender (next, rate));
            ASSERT_TRUE (recording->replays());
            const auto replayed = render (mix, rate, next, recording.get());
            EXPECT_TRUE (recording->finishRender());
            expectSame (replayed, render (mix, rate, next, nullptr));
        }

        // Other tone settings or another rate: not replayed.
        auto other = settings;
        other.bass = 2.5f;
        EXPECT_FALSE (recording->startRender (other, rate));
        EXPECT_FALSE (recording->startRender (settings, 48000.0));
    }
}

TEST (ToneStageRecording, AReplayThatCannotBeReadBackIsRenderedAgainAndAKeepingThatFailsIsDropped)
{
    const Folder folder;
    ASSERT_TRUE (folder.getFile().isDirectory());
    const double rate = 48000.0;
    const auto writeMix = [&] (const char* name, double seconds)
    {
        const auto file = folder.getFile().getChildFile (name);
        const auto mix = quorvel::offline::makeDemoMix (rate, seconds);
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 24, {}, 0));
            EXPECT_NE (writer, nullptr);
            writer->writeFromAudioSampleBuffer (mix, 0, mix.getNumSamples());
        }
        return quorvel::offline::InputAudio::openFile (file);
    };
    const auto shorter = writeMix ("short.wav", 4.0);
    const auto longer = writeMix ("long.wav", 6.0);

    quorvel::SavedSettings saved;
    saved.setCalibration (-20.0f, 0.0f);
    const auto state = saved.write();
    const auto destination = folder.getFile().getChildFile ("master.wav");
    const auto masterOf = [&] (const quorvel::offline::InputAudio& input, ToneStageRecording* recording)
    {
        auto track = quorvel::offline::renderTrack (input, state, -20.0f, -1.0f, destination, {}, false, {}, true, recording);
        return std::make_tuple (track.output.integratedLufs, track.output.maxTruePeakDb, track.statistics.limiterLanes);
    };

    // A recording of the shorter file runs out when the longer one (same settings) replays it: the
    // longer one is rendered again in full, and the recording is gone.
    auto recording = ToneStageRecording::beside (destination, 2, 0);
    ASSERT_NE (recording, nullptr);
    masterOf (*shorter, recording.get());
    ASSERT_TRUE (recording->isComplete());
    EXPECT_EQ (masterOf (*longer, recording.get()), masterOf (*longer, nullptr));
    EXPECT_FALSE (recording->isComplete());
    EXPECT_FALSE (recording->startRender (saved.snapshot(), rate));

    // A recording that cannot be written (its folder is not there) takes no part.
    auto unwritable = ToneStageRecording::beside (folder.getFile().getChildFile ("gone").getChildFile ("master.wav"), 2, 0);
    if (unwritable != nullptr)
    {
        EXPECT_FALSE (unwritable->startRender (saved.snapshot(), rate));
        EXPECT_FALSE (unwritable->isComplete());
    }
    EXPECT_EQ (folder.getFile().findChildFiles (juce::File::findFiles, false, "*.tone").size(), 0); // nothing left behind
}

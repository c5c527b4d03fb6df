#include "support/AnalysisFixtures.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>

using namespace quorvel;

TEST (ConcurrencyStress, RequestsResetsAndRestoresFromOtherThreadsNeverBreakTheAudio)
{
    // A low rate makes 20-second captures short, so builds and their results come thick and fast.
    test::ProcessorHarness h (2, 8000.0, 512);
    // Loud enough that the limiters work whatever calibration an analysis leaves behind.
    const auto music = test::bandSplitSection (0.4, 0.4, 0.2, 8000.0, 2, 2.0, -10.0f);

    juce::MemoryBlock savedState;
    h->getStateInformation (savedState);

    std::atomic<bool> stop { false };
    std::atomic<int> audioBlocks { 0 }, badBlocks { 0 }, analysesStarted { 0 };
    std::atomic<float> loudestSample { 0.0f };

    // The output never leaves the ceiling (-1 dBTP by default: its samples stay under -1 dBFS, with
    // room for the rounding of the limiter's gain) and never turns to noise that is not a number.
    const float ceiling = juce::Decibels::decibelsToGain (-1.0f) * 1.001f;

    std::thread audio (
        [&]
        {
            std::mt19937 rng (1);
            std::uniform_int_distribution<int> sizes (1, 1024);
            juce::AudioBuffer<float> block (2, 1024);
            juce::MidiBuffer midi;
            int position = 0;

            while (! stop.load())
            {
                const int n = sizes (rng);
                juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, 0, n);
                for (int ch = 0; ch < 2; ++ch)
                    for (int k = 0; k < n; ++k)
                        view.setSample (ch, k, music.getSample (ch, (position + k) % music.getNumSamples()));
                position += n;

                h->processBlock (view, midi);
                float peak = 0.0f;
                bool finite = true;
                for (int ch = 0; ch < 2; ++ch)
                    for (int k = 0; k < n; ++k)
                    {
                        finite = finite && std::isfinite (view.getSample (ch, k));
                        peak = std::max (peak, std::abs (view.getSample (ch, k)));
                    }
                if (! finite || peak > ceiling)
                    ++badBlocks;
                if (finite && peak > loudestSample.load())
                    loudestSample = peak;

                // Hosts re-prepare and release only between blocks, on the thread that owns the audio.
                const int blocks = ++audioBlocks;
                if (blocks % 997 == 0)
                    h->prepareToPlay (blocks % 2 == 0 ? 8000.0 : 11025.0, 512);
                else if (blocks % 1499 == 0)
                {
                    h->releaseResources();
                    h->prepareToPlay (8000.0, 512);
                }
            }
        });

    const auto hammer = [&] (unsigned seed)
    {
        std::mt19937 rng (seed);
        std::uniform_int_distribution<int> action (0, 9);
        while (! stop.load())
        {
            switch (action (rng))
            {
                case 0:
                case 1:
                case 2:
                case 3:
                    if (h->requestAnalysis())
                        ++analysesStarted;
                    break;
                case 4:
                    h->cancelAnalysis();
                    break;
                case 5:
                    h->reset();
                    break;
                case 6:
                    h->setStateInformation (savedState.getData(), (int) savedState.getSize());
                    break;
                case 7:
                    h->requestMeterReset();
                    break;
                default:
                    break;
            }
            std::this_thread::sleep_for (std::chrono::microseconds (200 + (int) (rng() % 2000)));
        }
    };

    std::thread controlA (hammer, 2u), controlB (hammer, 3u);

    // This thread is the message thread: it delivers analysis results while the others run, until
    // enough audio has gone through for a good many analyses to start, finish and be cancelled.
    // The deadline only catches a hang: a sanitizer build on a loaded machine runs far slower.
    const bool ranLongEnough = test::pumpMessagesUntil ([&] { return audioBlocks.load() >= 3000 && analysesStarted.load() >= 20; });

    stop = true;
    audio.join();
    controlA.join();
    controlB.join();

    EXPECT_TRUE (ranLongEnough) << audioBlocks.load() << " blocks, " << analysesStarted.load() << " analyses";
    EXPECT_EQ (badBlocks.load(), 0) << "loudest sample " << loudestSample.load();
    EXPECT_GT (loudestSample.load(), 0.75f) << "the signal should reach the limiters";

    // Still fully working afterwards: a clean analysis goes through to the end.
    h->prepareToPlay (8000.0, 512);
    ASSERT_TRUE (h->requestAnalysis());
    const auto section = test::bandSplitSection (0.4, 0.4, 0.2, 8000.0, 2, 20.0, -20.0f);
    juce::AudioBuffer<float> copy (section);
    h.process (copy, 512);
    EXPECT_TRUE (test::pumpMessagesUntil ([&] { return h->getAnalysisState() == (int) AnalysisState::ready; }));
}

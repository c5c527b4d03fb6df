#include "support/AnalysisFixtures.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

using namespace quorvel;

TEST (ConcurrencyStress, RequestsResetsAndRestoresFromOtherThreadsNeverBreakTheAudio)
{
    // A low rate makes 20-second captures short, so builds and their results come thick and fast.
    test::ProcessorHarness h (2, 8000.0, 512);
    const auto music = test::bandSplitSection (0.4, 0.4, 0.2, 8000.0, 2, 2.0, -20.0f);

    juce::MemoryBlock savedState;
    h->getStateInformation (savedState);

    std::atomic<bool> stop { false };
    std::atomic<bool> badState { false };
    std::atomic<int> audioBlocks { 0 };

    std::thread audio ([&]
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
            if (const auto s = h->getAnalysisState(); s < 0 || s > 6)
                badState = true;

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
                case 0: case 1: case 2: case 3: h->requestAnalysis(); break;
                case 4: h->cancelAnalysis(); break;
                case 5: h->reset(); break;
                case 6: h->setStateInformation (savedState.getData(), (int) savedState.getSize()); break;
                case 7: h->requestMeterReset(); break;
                default: break;
            }
            if (const auto s = h->getAnalysisState(); s < 0 || s > 6)
                badState = true;
            std::this_thread::sleep_for (std::chrono::microseconds (200 + (int) (rng() % 2000)));
        }
    };

    std::thread controlA (hammer, 2u), controlB (hammer, 3u);

    // This thread is the message thread: it delivers analysis results while the others run.
    const auto end = juce::Time::getMillisecondCounter() + 4000;
    while (juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    stop = true;
    audio.join();
    controlA.join();
    controlB.join();

    EXPECT_FALSE (badState.load());
    EXPECT_GT (audioBlocks.load(), 100); // the audio kept running (a sanitizer build runs far slower)

    // Still fully working afterwards: a clean analysis goes through to the end.
    h->prepareToPlay (8000.0, 512);
    ASSERT_TRUE (h->requestAnalysis());
    const auto section = test::bandSplitSection (0.4, 0.4, 0.2, 8000.0, 2, 20.0, -20.0f);
    juce::AudioBuffer<float> copy (section);
    h.process (copy, 512);
    EXPECT_TRUE (test::pumpMessagesUntil ([&] { return h->getAnalysisState() == (int) AnalysisState::ready; }, 10000));
}

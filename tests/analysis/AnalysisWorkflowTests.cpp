#include "editor/AnalysisStatusText.h"
#include "shell/ParameterIds.h"
#include "support/AnalysisFixtures.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

using namespace quorvel;
using test::ProcessorHarness;

namespace
{
int state (ProcessorHarness& h)
{
    return h->getAnalysisState();
}

/** Plays a section through the processor in host blocks, starting at `offset`, wrapping around. */
void play (ProcessorHarness& h, const juce::AudioBuffer<float>& section, int samples, int blockSize = 512, int offset = 0)
{
    juce::AudioBuffer<float> block (section.getNumChannels(), blockSize);
    juce::MidiBuffer midi;
    for (int done = 0; done < samples; done += blockSize)
    {
        const int n = juce::jmin (blockSize, samples - done);
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), block.getNumChannels(), 0, n);
        for (int ch = 0; ch < section.getNumChannels(); ++ch)
            for (int k = 0; k < n; ++k)
                view.setSample (ch, k, section.getSample (ch, (offset + done + k) % section.getNumSamples()));
        h->processBlock (view, midi);
    }
}

float param (ProcessorHarness& h, const char* id)
{
    return h->getParameterTree().getRawParameterValue (id)->load();
}
} // namespace

TEST (AnalysisWorkflow, CaptureBuildApplyAndMasterAtTarget)
{
    for (const float target : { -14.0f, -10.0f })
    {
        SCOPED_TRACE (target);
        ProcessorHarness h (2, 48000.0, 512);
        // A saved master's ceiling margin belongs to that master: the new analysis clears it.
        juce::XmlElement savedMaster ("QuorvelState");
        savedMaster.setAttribute ("ceilingMargin", 0.5);
        juce::MemoryBlock withMargin;
        juce::AudioProcessor::copyXmlToBinary (savedMaster, withMargin);
        h->setStateInformation (withMargin.getData(), (int) withMargin.getSize());
        ASSERT_EQ (h->getCeilingMargin(), 0.5f);
        h.set (ParamIds::target, target);
        h.set (ParamIds::presence, 3.0f);
        h.set (ParamIds::amount, 60.0f);
        h.set (ParamIds::input, 1.5f);
        h.set (ParamIds::width, 110.0f);
        h.set (ParamIds::style, 0.0f);
        const auto untouched = std::vector<const char*> { ParamIds::input, ParamIds::width, ParamIds::target, ParamIds::ceiling,
                                                          ParamIds::style, ParamIds::match, ParamIds::bypass };
        std::vector<float> before;
        for (auto* id : untouched)
            before.push_back (param (h, id));

        // A steady, moderately bright section at -24 dBFS rms: its peaks stay well under the ceiling.
        const auto section = test::bandSplitSection (0.3, 0.5, 0.2, 48000.0, 2, 20.0, -24.0f);
        test::ParameterGestureRecorder recorder (*h);

        ASSERT_TRUE (h->requestAnalysis());
        play (h, section, 512);
        EXPECT_EQ (state (h), (int) AnalysisState::listening);

        // 960000 samples in 512-sample blocks: the capture completes inside block 1875.
        play (h, section, 960000 - 512, 512, 512);
        EXPECT_EQ (state (h), (int) AnalysisState::building);
        EXPECT_FLOAT_EQ (h->getAnalysisProgress(), 1.0f);
        EXPECT_FALSE (h->requestAnalysis());

        ASSERT_TRUE (test::pumpMessagesUntil ([&] { return state (h) == (int) AnalysisState::ready; }));
        EXPECT_TRUE (h->isAnalysed());
        EXPECT_NE (h->getCalibration(), -18.0f);
        EXPECT_EQ (h->getCeilingMargin(), 0.0f);

        EXPECT_EQ (recorder.begins, 8);
        EXPECT_EQ (recorder.ends, 8);
        for (auto* id : { ParamIds::bass, ParamIds::mids, ParamIds::treble, ParamIds::presence, ParamIds::amount })
            EXPECT_TRUE (recorder.changedIds.contains (id)) << id;
        EXPECT_EQ (param (h, ParamIds::presence), 0.0f);
        EXPECT_EQ (param (h, ParamIds::amount), 100.0f);
        EXPECT_EQ (param (h, ParamIds::highpass), 25.0f);
        for (size_t i = 0; i < untouched.size(); ++i)
            EXPECT_EQ (param (h, untouched[i]), before[i]) << untouched[i];

        // The master: play the section again and measure the output's integrated loudness.
        play (h, section, 48000 * 20);
        EXPECT_NEAR (h->getReadings().outputIntegratedLufs, target, 0.5f);
    }
}

TEST (AnalysisWorkflow, ExactlyTheCaptureLengthIsCaptured)
{
    // A capture that ends inside a block takes only what it needs of that block and completes
    // exactly there (a sanitizer build would also catch a write past the capture buffer).
    ProcessorHarness h (1, 8000.0, 1024); // 160000-sample capture
    ASSERT_EQ (h->getCaptureLength(), 160000);
    ASSERT_TRUE (h->requestAnalysis());

    const auto section = test::bandSplitSection (0.36, 0.47, 0.17, 8000.0, 1, 20.5);
    play (h, section, 160000 - 300, 1000);
    EXPECT_NEAR (h->getAnalysisProgress(), (160000.0f - 300.0f) / 160000.0f, 1.0e-6f);
    play (h, section, 1000, 1000, 160000 - 300);
    EXPECT_FLOAT_EQ (h->getAnalysisProgress(), 1.0f);
    EXPECT_EQ (state (h), (int) AnalysisState::building);
}

TEST (AnalysisWorkflow, CancellationAndInvalidationApplyNothing)
{
    const auto section = test::bandSplitSection (0.3, 0.5, 0.2, 48000.0, 2, 20.0, -20.0f);

    struct Case
    {
        const char* name;
        bool duringBuild;
        std::function<void (ProcessorHarness&)> invalidate;
        int expectedState;
    };

    juce::MemoryBlock savedState;
    {
        ProcessorHarness other;
        other->getStateInformation (savedState);
    }

    const Case cases[] = {
        { "cancel while listening", false, [] (ProcessorHarness& h) { h->cancelAnalysis(); }, (int) AnalysisState::cancelled },
        { "cancel while building", true, [] (ProcessorHarness& h) { h->cancelAnalysis(); }, (int) AnalysisState::cancelled },
        { "host reset while listening", false, [] (ProcessorHarness& h) { h->reset(); }, (int) AnalysisState::cancelled },
        { "host reset while building", true, [] (ProcessorHarness& h) { h->reset(); }, (int) AnalysisState::cancelled },
        { "prepare while listening", false, [] (ProcessorHarness& h) { h->prepareToPlay (48000.0, 512); }, (int) AnalysisState::idle },
        { "prepare while building", true, [] (ProcessorHarness& h) { h->prepareToPlay (48000.0, 512); }, (int) AnalysisState::idle },
        { "state restored while listening", false,
          [&] (ProcessorHarness& h) { h->setStateInformation (savedState.getData(), (int) savedState.getSize()); }, (int) AnalysisState::cancelled },
        { "state restored while building", true,
          [&] (ProcessorHarness& h) { h->setStateInformation (savedState.getData(), (int) savedState.getSize()); }, (int) AnalysisState::cancelled },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProcessorHarness h;
        h.set (ParamIds::presence, 3.0f);
        test::ParameterGestureRecorder recorder (*h);

        ASSERT_TRUE (h->requestAnalysis());
        play (h, section, c.duringBuild ? 960000 : 48000 * 5);
        ASSERT_EQ (state (h), c.duringBuild ? (int) AnalysisState::building : (int) AnalysisState::listening);

        c.invalidate (h);
        EXPECT_EQ (state (h), c.expectedState);

        // Keep the audio and the message loop running for a while: nothing may be applied.
        for (int i = 0; i < 40; ++i)
        {
            play (h, section, 512);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        }

        EXPECT_EQ (state (h), c.expectedState);
        EXPECT_EQ (recorder.begins, 0);
        EXPECT_FALSE (h->isAnalysed());
        EXPECT_EQ (h->getCalibration(), -18.0f);
        if (c.expectedState == (int) AnalysisState::cancelled && std::string (c.name).find ("restored") == std::string::npos)
            EXPECT_EQ (param (h, ParamIds::presence), 3.0f);

        // A new analysis can start once the old build has finished with the capture.
        EXPECT_TRUE (test::pumpMessagesUntil ([&] { return h->requestAnalysis(); }));
    }
}

TEST (AnalysisWorkflow, HostLifecycleCallsAbandonOnlyAnAnalysisUnderWay)
{
    // Hosts reset the plug-in whenever they switch processing off and load states while it is
    // prepared: an analysis under way is abandoned (never applied later), a state at rest stays,
    // and a loaded state shows what was loaded. The window's title for each outcome is checked too.
    using State = AnalysisState;
    constexpr double rate = 16000.0;
    const auto section = test::bandSplitSection (0.3, 0.5, 0.2, rate, 2, 20.0, -20.0f);
    const int capture = static_cast<int> (20.0 * rate);

    enum Event
    {
        hostReset,
        stateLoaded,
        prepared,
        released
    };
    const char* const eventNames[] = { "reset", "state loaded", "prepare", "release" };
    struct Row
    {
        State from;
        State after[4];
        const char* titles[4];
    };
    const char* const ready = "READY TO ANALYZE";
    const char* const cancelled = "ANALYSIS CANCELLED";
    const char* const loaded = "SAVED MASTER LOADED";
    const Row rows[] = {
        { State::idle, { State::idle, State::idle, State::idle, State::idle }, { ready, ready, ready, ready } },
        { State::listening, { State::cancelled, State::cancelled, State::idle, State::idle }, { cancelled, cancelled, ready, ready } },
        { State::building, { State::cancelled, State::cancelled, State::idle, State::idle }, { cancelled, cancelled, ready, ready } },
        { State::ready, { State::ready, State::idle, State::idle, State::idle }, { "MASTER READY  /  MAKE IT YOURS", loaded, loaded, loaded } },
    };

    for (const auto& row : rows)
    {
        for (int event = 0; event < 4; ++event)
        {
            SCOPED_TRACE (juce::String ((int) row.from) + " then " + eventNames[event]);
            ProcessorHarness h (2, rate, 512);

            if (row.from != State::idle)
            {
                ASSERT_TRUE (h->requestAnalysis());
                play (h, section, row.from == State::listening ? capture / 4 : capture);
            }
            if (row.from == State::ready)
                ASSERT_TRUE (test::pumpMessagesUntil ([&] { return state (h) == (int) State::ready; }));
            ASSERT_EQ (state (h), (int) row.from);

            const bool wasAnalysed = h->isAnalysed();
            const float calibration = h->getCalibration();
            juce::MemoryBlock saved;
            h->getStateInformation (saved);

            switch (event)
            {
                case hostReset:
                    h->reset();
                    break;
                case stateLoaded:
                    h->setStateInformation (saved.getData(), (int) saved.getSize());
                    break;
                case prepared:
                    h->prepareToPlay (rate, 512);
                    break;
                case released:
                    h->releaseResources();
                    break;
                default:
                    break;
            }
            EXPECT_EQ (state (h), (int) row.after[event]);

            // Audio and the message loop go on: a capture that was under way does not resume, and
            // a build that was under way is never applied.
            for (int i = 0; i < 20; ++i)
            {
                play (h, section, 512);
                juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            }
            if (h->isPrepared())
                EXPECT_TRUE (test::pumpMessagesUntil ([&] { return ! h->isAnalysisBusy(); }));
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

            EXPECT_EQ (state (h), (int) row.after[event]);
            EXPECT_EQ (h->isAnalysed(), wasAnalysed);
            EXPECT_EQ (h->getCalibration(), calibration);

            const int now = state (h);
            const auto title = AnalysisStatusText::describe (now, h->getAnalysisProgress(), now == (int) State::idle && h->isAnalysed()).title;
            EXPECT_EQ (title, row.titles[event]);
        }
    }
}

TEST (AnalysisWorkflow, StaleResultDeliveredAfterCancelIsIgnored)
{
    // The result is stored and the update queued, then the user cancels before the message
    // thread gets to it: nothing changes.
    ProcessorHarness h;
    const auto section = test::bandSplitSection (0.3, 0.5, 0.2, 48000.0, 2, 20.0, -20.0f);
    ASSERT_TRUE (h->requestAnalysis());
    play (h, section, 960000);

    // Wait (without running the message loop) until the analysis thread is done with the capture.
    ASSERT_TRUE (test::waitUntil ([&] { return ! h->isAnalysisBusy(); }));
    ASSERT_EQ (state (h), (int) AnalysisState::building); // result stored, update still queued
    h->cancelAnalysis();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

    EXPECT_EQ (state (h), (int) AnalysisState::cancelled);
    EXPECT_FALSE (h->isAnalysed());
    EXPECT_EQ (h->getCalibration(), -18.0f);
}

TEST (AnalysisWorkflow, RequestsAreRefusedWhenTheyCannotStart)
{
    ProcessorHarness h;
    h->releaseResources();
    EXPECT_FALSE (h->requestAnalysis()); // not prepared

    QuorvelProcessor fresh;
    EXPECT_FALSE (fresh.requestAnalysis());

    h->prepareToPlay (48000.0, 512);
    EXPECT_TRUE (h->requestAnalysis());
}

TEST (AnalysisWorkflow, NotEnoughMusicEndsInItsOwnState)
{
    ProcessorHarness h (2, 8000.0, 1024);
    juce::AudioBuffer<float> silence (2, 1024);
    silence.clear();
    ASSERT_TRUE (h->requestAnalysis());
    play (h, silence, 160000, 1024);
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return state (h) == (int) AnalysisState::notEnoughMusic; }));
    EXPECT_FALSE (h->isAnalysed());
}

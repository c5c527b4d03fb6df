#include "EditorTestSupport.h"
#include "editor/MeterReadouts.h"
#include "editor/Palette.h"
#include "support/AnalysisFixtures.h"
#include "support/ProcessorHarness.h"

#include <algorithm>

using namespace quorvel;
using namespace quorvel::test;

namespace
{
class StatusPanel : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        editor->setSize (900, 600);
    }

    void processBlocks (const juce::AudioBuffer<float>& source, int blocks, int offset = 0)
    {
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    block.setSample (ch, i, source.getSample (ch, (offset + b * 512 + i) % source.getNumSamples()));
            processor->processBlock (block, midi);
        }
    }

    juce::String statusTitle()
    {
        const auto recorder = recordPaint();
        for (const auto& t : recorder.texts)
            if (t.bounds.getY() > 95.0f && t.bounds.getBottom() < 124.0f && t.bounds.getX() >= 197.0f && t.colour == amber)
                return t.text;
        return {};
    }

    bool isShown (const juce::String& text) { return recordPaint().contains (text); }
};
} // namespace

TEST_F (StatusPanel, ButtonAndControlsFollowTheStateWithinOneTick)
{
    processor->prepareToPlay (48000.0, 512);
    auto& button = editor->getAnalyzeButton();
    const auto music = bandSplitSection (0.36, 0.47, 0.17, 48000.0, 2, 1.0);

    editor->runTimerTick();
    EXPECT_EQ (button.getButtonText(), "ANALYZE");
    EXPECT_EQ (statusTitle(), "READY TO ANALYZE");

    button.onClick(); // requests
    processBlocks (music, 1);
    editor->runTimerTick();
    EXPECT_EQ (processor->getAnalysisState(), (int) AnalysisState::listening);
    EXPECT_EQ (button.getButtonText(), "CANCEL");
    EXPECT_FALSE (editor->getKnob (0).isEnabled());
    EXPECT_FALSE (editor->getCharacterButton (1).isEnabled());
    EXPECT_TRUE (editor->getBypassSwitch().isEnabled());
    EXPECT_EQ (statusTitle(), "LISTENING  0%");
    EXPECT_TRUE (isShown ("Keep playing  /  0.0 of 20 seconds"));

    // The progress bar: a 400-unit track with the captured share filled, as the last tick read it.
    processBlocks (music, 937);
    const float progress = processor->getAnalysisProgress();
    editor->runTimerTick();
    processBlocks (music, 10); // a paint between ticks shows what the tick read
    const auto recorder = recordPaint();
    bool foundBar = false;
    for (const auto& fill : recorder.fills)
        foundBar = foundBar
            || (std::abs (fill.bounds.getY() - 146.0f) < 0.01f && std::abs (fill.bounds.getWidth() - 400.0f * progress) < 0.01f
                && fill.colour == amber);
    EXPECT_TRUE (foundBar) << progress;
    EXPECT_EQ (statusTitle(), "LISTENING  " + juce::String ((int) (progress * 100.0f)) + "%");

    button.onClick(); // cancels
    EXPECT_EQ (processor->getAnalysisState(), (int) AnalysisState::cancelled);
    editor->runTimerTick();
    EXPECT_EQ (button.getButtonText(), "ANALYZE");
    EXPECT_TRUE (editor->getKnob (0).isEnabled());
    EXPECT_EQ (statusTitle(), "ANALYSIS CANCELLED");

    button.onClick(); // a new analysis
    processBlocks (music, 1);
    EXPECT_EQ (processor->getAnalysisState(), (int) AnalysisState::listening);
}

TEST_F (StatusPanel, WholeAnalysisSeenThroughTheWindow)
{
    processor->prepareToPlay (48000.0, 512);
    const auto section = bandSplitSection (0.5, 0.4, 0.1, 48000.0, 2, 20.0, -20.0f);

    EXPECT_EQ (statusTitle(), "READY TO ANALYZE");
    editor->getAnalyzeButton().onClick();

    juce::StringArray seen;
    for (int block = 0; block < 1876; ++block)
    {
        processBlocks (section, 1, block * 512);
        if (block % 200 == 0)
        {
            editor->runTimerTick();
            seen.addIfNotAlreadyThere (statusTitle());
        }
    }
    editor->runTimerTick();
    EXPECT_EQ (statusTitle(), "BUILDING YOUR MASTER"); // the result waits for the message loop
    EXPECT_EQ (editor->getAnalyzeButton().getButtonText(), "CANCEL");

    ASSERT_TRUE (pumpMessagesUntil ([this] { return processor->getAnalysisState() == (int) AnalysisState::ready; }));
    editor->runTimerTick();
    EXPECT_EQ (statusTitle(), "MASTER READY  /  MAKE IT YOURS");
    EXPECT_TRUE (isShown ("Adjust to taste. Analyze again after substantial mix changes."));
    EXPECT_TRUE (seen.contains ("LISTENING  0%"));
    EXPECT_TRUE (seen.contains ("LISTENING  53%")); // block 1000 of 1875
    EXPECT_EQ (seen[0], "LISTENING  0%");

    // The knobs show the proposal: a bass-heavy mix gets less bass and more treble.
    auto& bass = editor->getKnob (6);
    auto& treble = editor->getKnob (8);
    EXPECT_DOUBLE_EQ (bass.getValue(), rawValue (ParamIds::bass));
    EXPECT_LT (bass.getValue(), 0.0);
    EXPECT_GT (treble.getValue(), 0.0);
}

TEST (StatusPanelReopened, RestoredMasterIsAnnounced)
{
    juce::MemoryBlock saved;
    {
        QuorvelProcessor original;
        juce::XmlElement xml ("QuorvelState");
        xml.setAttribute ("calibration", -16.5);
        xml.setAttribute ("analysed", "1");
        juce::AudioProcessor::copyXmlToBinary (xml, saved);
    }

    // A host reopening a project: create, restore, prepare, then open the window.
    QuorvelProcessor processor;
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    processor.prepareToPlay (48000.0, 512);
    QuorvelEditor editor (processor);
    editor.setClock ([] { return 0.0; });
    editor.setSize (900, 600);
    DrawingRecorder recorder;
    juce::Graphics g (recorder);
    editor.paintEntireComponent (g, false);
    EXPECT_TRUE (recorder.contains ("SAVED MASTER LOADED"));
    EXPECT_TRUE (recorder.contains ("Your analysis calibration and controls have been restored."));
}

// MATCH waits, locked, for ten seconds of an analysed master; pressed, it corrects the
// calibration and the panel (and a screen reader) says what it did.
TEST_F (StatusPanel, MatchIsLockedUntilTenSecondsOfTheMasterThenSaysWhatItDid)
{
    juce::XmlElement saved ("QuorvelState");
    saved.setAttribute ("calibration", -20.0);
    saved.setAttribute ("analysed", "1");
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (saved, state);
    processor->setStateInformation (state.getData(), (int) state.getSize());
    processor->prepareToPlay (48000.0, 512);
    const auto music = bandSplitSection (0.5, 0.4, 0.1, 48000.0, 2, 12.0, -18.0f);

    auto& match = editor->getMatchButton();
    EXPECT_EQ (match.getTooltip(), "Play the whole song, then match: the next pass lands on the target loudness");
    processBlocks (music, 900); // 9.6 s
    editor->runTimerTick();
    EXPECT_FALSE (match.isEnabled());
    processBlocks (music, 180, 900 * 512);
    editor->runTimerTick();
    ASSERT_TRUE (match.isEnabled());

    match.onClick();
    editor->runTimerTick();
    EXPECT_NE (processor->getCalibration(), -20.0f);
    EXPECT_EQ (statusTitle(), "LOUDNESS MATCHED");
    EXPECT_EQ (editor->getStatusText()->getTitle(), "LOUDNESS MATCHED"); // what a screen reader hears
    EXPECT_TRUE (editor->getStatusText()->getValueText().contains (" measured  /  loudness "));

    // The new calibration is a new master: its pass starts again, and MATCH waits for it.
    processBlocks (music, 1);
    editor->runTimerTick();
    EXPECT_FALSE (match.isEnabled());
}

TEST_F (StatusPanel, MeterReadoutsPeakBarsAndReset)
{
    processor->prepareToPlay (48000.0, 512);
    processor->getBypassParameter()->setValueNotifyingHost (1.0f);

    // Nothing measured yet: every read-out and peak row says so.
    editor->runTimerTick();
    auto recorder = recordPaint();
    EXPECT_EQ (recorder.find ("--").size(), 3u); // INPUT M, OUTPUT I, MAX TRUE PEAK (gain reduction reads 0.0)
    EXPECT_EQ (recorder.find ("-- dB").size(), 2u);

    // A -6 dBFS sine for a second: read-outs, held peaks and bars appear.
    const auto sine = toneSection (1000.0, -6.0f, 48000.0, 2, 1.0);
    processBlocks (sine, 94);
    editor->runTimerTick();
    EXPECT_NEAR (editor->getHeldOutputPeak (0), -6.0f, 0.05f);
    recorder = recordPaint();
    EXPECT_TRUE (recorder.contains ("-6.0 dB"));
    EXPECT_EQ (recorder.find ("--").size(), 0u);

    // Silence: the published peak drops at once, the held one falls 1.2 dB a tick.
    juce::AudioBuffer<float> silence (2, 48000);
    silence.clear();
    processBlocks (silence, 16);
    const float held = editor->getHeldOutputPeak (0);
    editor->runTimerTick();
    editor->runTimerTick();
    EXPECT_NEAR (editor->getHeldOutputPeak (0), held - 2.4f, 1.0e-4f);

    // RESET: the processor restarts its meters at the next block and the read-outs say "--".
    editor->getResetButton().onClick();
    processBlocks (silence, 1);
    editor->runTimerTick();
    recorder = recordPaint();
    EXPECT_EQ (recorder.find ("--").size(), 3u);
}

TEST_F (StatusPanel, WhenAudioStopsTheBarsFallTheClipLightsGoOutAndTheReadoutsStayDimmed)
{
    auto& now = nowMs;
    processor->prepareToPlay (48000.0, 512);
    processor->getBypassParameter()->setValueNotifyingHost (1.0f);

    const auto clipLitCount = [this]
    {
        const auto recorder = recordPaint();
        return std::count_if (recorder.fills.begin(), recorder.fills.end(), [] (const auto& f) { return f.colour == juce::Colour (0xffff5446u); });
    };
    const auto readoutAlpha = [this] (const juce::String& text)
    {
        const auto found = recordPaint().find (text);
        return found.empty() ? -1.0f : found.front().colour.getFloatAlpha();
    };

    // A sine over full scale, then the host stops calling: the last published values stay.
    const auto loud = toneSection (1000.0, 1.0f, 48000.0, 2, 1.0);
    processBlocks (loud, 94);
    editor->runTimerTick();
    const auto integrated = MeterReadouts::formatValue (processor->getReadings().outputIntegratedLufs);
    ASSERT_NE (integrated, "--");
    EXPECT_EQ (clipLitCount(), 2);
    EXPECT_EQ (readoutAlpha (integrated), 1.0f);
    const float held = editor->getHeldOutputPeak (0);

    // Within half a second nothing changes: a host's large blocks are not an absence.
    for (now = 33.0; now <= 495.0; now += 33.0)
        editor->runTimerTick();
    EXPECT_FALSE (editor->isAudioAbsent());
    EXPECT_EQ (editor->getHeldOutputPeak (0), held);
    EXPECT_EQ (clipLitCount(), 2);

    // Then the bars fall as in silence, the clip lights go out, the read-outs keep their values dimmed.
    now = 540.0;
    editor->runTimerTick();
    now += 33.0;
    editor->runTimerTick();
    EXPECT_TRUE (editor->isAudioAbsent());
    EXPECT_NEAR (editor->getHeldOutputPeak (0), held - 2.4f, 1.0e-4f);
    EXPECT_EQ (clipLitCount(), 0);
    EXPECT_NEAR (readoutAlpha (integrated), 0.4f, 0.01f);
    EXPECT_TRUE (editor->getMeterText (1)->getValueText().endsWith (", no audio"));
    for (int t = 0; t < 200; ++t, now += 33.0)
        editor->runTimerTick();
    EXPECT_LT (editor->getHeldOutputPeak (0), -99.0f);

    // Audio again: everything comes back on the next tick.
    processBlocks (loud, 1);
    now += 33.0;
    editor->runTimerTick();
    EXPECT_FALSE (editor->isAudioAbsent());
    EXPECT_EQ (readoutAlpha (MeterReadouts::formatValue (processor->getReadings().outputIntegratedLufs)), 1.0f);
    EXPECT_EQ (clipLitCount(), 2);
}

TEST_F (StatusPanel, SpectrumCurvesFollowTheScopeFrames)
{
    processor->prepareToPlay (48000.0, 512);
    const auto sine = toneSection (1000.0, -6.0f, 48000.0, 2, 1.0);

    // No frames yet: both curves lie on the floor.
    editor->runTimerTick();
    editor->runTimerTick();
    for (int s = 0; s < 2; ++s)
        for (const auto v : editor->getSpectrumAnalyser().spectrum (s))
            ASSERT_EQ (v, SpectrumAnalyser::floorDb);

    // The window is open, so blocks feed the scope; after 4096 frames the spectra appear.
    processBlocks (sine, 9);
    editor->runTimerTick();
    processBlocks (sine, 1, 9 * 512);
    editor->runTimerTick();
    const auto& input = editor->getSpectrumAnalyser().spectrum (0);
    EXPECT_GT (*std::max_element (input.begin(), input.end()), -20.0f);
}

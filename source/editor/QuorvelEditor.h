#pragma once

#include "dsp/MeterReadings.h"
#include "editor/AnalysisStatusText.h"
#include "editor/AccessibleText.h"
#include "editor/QuorvelLookAndFeel.h"
#include "editor/SpectrumAnalyser.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace quorvel
{
class QuorvelProcessor;

/** The plug-in window: a 900 by 600 faceplate scaled uniformly into the window, with two pages
    of six knobs, the switches, the character buttons, RESET, MATCH, ABOUT and the donation link. */
class QuorvelEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    static constexpr int designWidth = 900;
    static constexpr int designHeight = 600;
    static constexpr int numKnobs = 12;

    explicit QuorvelEditor (QuorvelProcessor& processor);
    ~QuorvelEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Shows page 0 (MAIN, knobs 0 to 5) or page 1 (ADVANCED, knobs 6 to 11). */
    void showPage (int newPage);
    int getPage() const noexcept { return page; }

    float getLayoutScale() const noexcept { return layoutScale; }
    juce::Point<float> getLayoutOffset() const noexcept { return { layoutOffsetX, layoutOffsetY }; }

    // The controls, for the window's tests and tools.
    juce::Slider& getKnob (int index) { return knobs[static_cast<size_t> (index)]; }
    juce::TextButton& getAnalyzeButton() noexcept { return analyzeButton; }
    juce::TextButton& getMainPageButton() noexcept { return mainPageButton; }
    juce::TextButton& getAdvancedPageButton() noexcept { return advancedPageButton; }
    juce::TextButton& getGainMatchSwitch() noexcept { return gainMatchSwitch; }
    juce::TextButton& getBypassSwitch() noexcept { return bypassSwitch; }
    juce::TextButton& getAboutButton() noexcept { return aboutButton; }
    juce::TextButton& getResetButton() noexcept { return resetButton; }
    juce::TextButton& getMatchButton() noexcept { return matchButton; }
    juce::TextButton& getCharacterButton (int index) { return characterButtons[static_cast<size_t> (index)]; }
    juce::Component* getDonationLink() const noexcept { return donationLink.get(); }
    juce::Component* getAboutPanel() const noexcept { return aboutPanel.get(); }

    /** The input (0) and output (1) spectra as displayed, in dB per band. */
    const SpectrumAnalyser& getSpectrumAnalyser() const noexcept { return spectrumAnalyser; }
    float getHeldOutputPeak (int channel) const noexcept { return heldOutputPeaks[static_cast<size_t> (channel)]; }

    /** One tick of the 33 ms timer, run at once. */
    void runTimerTick() { timerCallback(); }

    /** Whether paints draw the unchanging layers from their image (the default) or afresh each
        time; the pixels are the same either way. */
    void setPaintsFromLayers (bool shouldPaintFromLayers) { paintsFromLayers = shouldPaintFromLayers; }

    /** The clock the window's timing reads, in milliseconds (by default the system's). */
    void setClock (std::function<double()> newClock);

    /** True once no audio block has come for half a second: the meters fall and the loudness
        read-outs show their last values dimmed. */
    bool isAudioAbsent() const noexcept { return audioAbsent; }

    /** The elements screen readers find for the status panel and the four meter read-outs. */
    AccessibleText* getStatusText() const noexcept { return statusText.get(); }
    AccessibleText* getMeterText (int index) const { return meterTexts[static_cast<size_t> (index)].get(); }

    /** The areas the last tick asked to be painted again. */
    const juce::RectangleList<int>& getRepaintedAreas() const noexcept { return repaintedAreas; }

    // The live parts of the faceplate, in design units: what a tick may paint again.
    inline static const juce::Rectangle<float> statusTextArea { 196.0f, 101.0f, 416.0f, 50.0f };
    // The curves' plot is 57..495 x 452..522; a stroke's mitred corner at a sharp spike reaches up
    // to three stroke widths (4.5) beyond a point.
    inline static const juce::Rectangle<float> spectrumCurveArea { 51.0f, 446.0f, 450.0f, 83.0f };
    inline static const juce::Rectangle<float> meterValueArea { 526.0f, 450.0f, 332.0f, 90.0f };

private:
    // The window's parts, as the constructor puts them in.
    void setUpKnobs();
    void setUpButtons();
    void setUpCharacterButtons();
    void setUpReadersTexts();

    void timerCallback() override;
    // One tick: whether audio still comes, the controls' lock and states, then what to repaint.
    void followTheAudio (double nowMs);
    void updateControls (bool busy);
    void repaintWhatChanged (bool lockChanged, bool spectrumMoved);

    void writeStyle (int choiceIndex);
    void showAboutPanel();
    void placeInDesignSpace (juce::Component& child, juce::Rectangle<float> designBounds);

    // Analysis workflow (status panel and the ANALYZE button).
    void analyzeClicked();
    void updateAnalyzeButton (bool busy);
    AnalysisStatusText statusNow() const;

    // Painting: the unchanging layers (faceplate, wells, captions, the knobs' printed faces) and
    // the live layer drawn over them (status text, spectrum curves, meter values).
    void drawStaticLayerImage (juce::Graphics& g);
    void paintStaticLayer (juce::Graphics& g, bool withKnobFaces);
    void paintLiveLayer (juce::Graphics& g);
    void paintStatusWell (juce::Graphics& g);
    void paintStatusText (juce::Graphics& g);
    void paintKnobCells (juce::Graphics& g);
    void paintSpectrumWell (juce::Graphics& g);
    void paintSpectrumCurves (juce::Graphics& g);
    void paintMeterWell (juce::Graphics& g);
    void paintMeterValues (juce::Graphics& g);

    // Meters and spectrum.
    void updateHeldOutputPeaks();
    bool stepSpectrumAnalyser (double nowMs);

    /** What the live layer shows, read once per tick: the live layer paints from the last tick's
        readings, so a paint between ticks (a hover, a host's expose) never mixes in newer values
        that the next tick would not know to repaint. */
    struct LiveReadings
    {
        int state = 0;
        float progress = 0.0f;
        bool analysed = false;
        juce::String title, subtitle; // the status panel's texts
        juce::String status;          // all of it, to compare
        // The four read-outs, the two held peaks, the two clip lights (1 lit) and the absence of audio (1).
        std::array<float, 9> meters {};
    };
    LiveReadings liveReadings() const;

    QuorvelProcessor& processorRef;
    QuorvelLookAndFeel lookAndFeel;

    std::array<juce::Slider, numKnobs> knobs;
    std::array<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>, numKnobs> knobAttachments;

    juce::TextButton analyzeButton { "ANALYZE" };
    juce::TextButton mainPageButton { "MAIN" };
    juce::TextButton advancedPageButton { "ADVANCED" };
    juce::TextButton gainMatchSwitch { "GAIN MATCH" };
    juce::TextButton bypassSwitch { "BYPASS" };
    juce::TextButton aboutButton { "ABOUT" };
    juce::TextButton resetButton { "RESET" };
    juce::TextButton matchButton { "MATCH" };
    std::array<juce::TextButton, 3> characterButtons;

    std::unique_ptr<juce::Component> donationLink;
    std::unique_ptr<juce::Component> aboutPanel;

    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> gainMatchAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> bypassAttachment;

    juce::TooltipWindow tooltipWindow { this, 600 };

    std::int32_t tickCounter = 0;
    std::uint8_t page = 0;
    float layoutScale = 1.0f;
    float layoutOffsetX = 0.0f;
    float layoutOffsetY = 0.0f;
    MeterReadings meters; // what the meters read at the last tick
    std::array<float, 2> heldOutputPeaks { -100.0f, -100.0f };
    SpectrumAnalyser spectrumAnalyser;

    /** The unchanging layers as drawn for one size, display scale, page and lock state. */
    struct StaticLayer
    {
        juce::Image image;
        float scale = 0.0f;
        int page = -1;
        bool locked = false;
    };
    StaticLayer staticLayer;
    bool paintsFromLayers = true;
    LiveReadings painted;
    juce::RectangleList<int> repaintedAreas;

    std::function<double()> clock { [] { return juce::Time::getMillisecondCounterHiRes(); } };
    std::uint32_t blocksSeen = 0;
    double lastAudioMs = 0.0;
    bool audioAbsent = false;

    std::unique_ptr<AccessibleText> statusText;
    std::array<std::unique_ptr<AccessibleText>, 4> meterTexts;
    void updateAccessibleTexts (double nowMs);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuorvelEditor)
};
} // namespace quorvel

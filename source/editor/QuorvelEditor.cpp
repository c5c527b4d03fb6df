#include "editor/QuorvelEditor.h"

#include <cmath>

#include "analysis/AnalysisTypes.h"
#include "editor/AboutOverlay.h"
#include "editor/AnalysisStatusText.h"
#include "editor/DrawingHelpers.h"
#include "editor/FontOptions.h"
#include "editor/MeterReadouts.h"
#include "editor/Palette.h"
#include "shell/ParameterIds.h"
#include "shell/QuorvelProcessor.h"

namespace quorvel
{
namespace
{
    const juce::String versionString { JucePlugin_VersionString };

    /** One knob of the window: its painted title, parameter, caption, decimals and page (i < 6: MAIN). */
    struct KnobLayout
    {
        const char* name;
        const char* parameterId;
        const char* caption;
        int decimals;
    };

    const std::array<KnobLayout, QuorvelEditor::numKnobs> knobLayouts { {
        { "INPUT", ParamIds::input, "INPUT TRIM", 1 },
        { "AMOUNT", ParamIds::amount, "TONE / DYNAMICS MIX", 1 },
        { "DYNAMICS", ParamIds::dynamics, "GLUE COMPRESSION", 1 },
        { "WIDTH", ParamIds::width, "STEREO IMAGE", 1 },
        { "LOUDNESS", ParamIds::target, "TARGET LUFS", 1 },
        { "CEILING", ParamIds::ceiling, "OUTPUT dBTP", 1 },
        { "BASS", ParamIds::bass, "110 Hz / LOW SHELF", 1 },
        { "MIDS", ParamIds::mids, "650 Hz / BROAD BELL", 1 },
        { "TREBLE", ParamIds::treble, "8.5 kHz / HIGH SHELF", 1 },
        { "PRESENCE", ParamIds::presence, "3.2 kHz / BROAD BELL", 1 },
        { "DE-ESSER", ParamIds::deess, "DYNAMIC HIGH CONTROL", 1 },
        { "HIGH PASS", ParamIds::highpass, "SUBSONIC FILTER", 0 },
    } };

    constexpr int knobsPerPage = 6;

    juce::Rectangle<float> knobDesignBounds (int index) noexcept
    {
        return { 48.0f + 137.0f * static_cast<float> (index % knobsPerPage), 235.0f, 114.0f, 139.0f };
    }

    juce::Rectangle<float> characterButtonDesignBounds (int index) noexcept
    {
        return { 618.0f + 77.0f * static_cast<float> (index), 116.0f, 74.0f, 25.0f };
    }

    const juce::Rectangle<float> analyzeDesignBounds { 52.0f, 107.0f, 130.0f, 33.0f };
    const juce::Rectangle<float> mainPageDesignBounds { 40.0f, 173.0f, 85.0f, 26.0f };
    const juce::Rectangle<float> advancedPageDesignBounds { 133.0f, 173.0f, 108.0f, 26.0f };
    const juce::Rectangle<float> gainMatchDesignBounds { 633.0f, 173.0f, 120.0f, 26.0f };
    const juce::Rectangle<float> bypassDesignBounds { 761.0f, 173.0f, 99.0f, 26.0f };
    const juce::Rectangle<float> resetDesignBounds { 807.0f, 509.0f, 44.0f, 25.0f };
    const juce::Rectangle<float> matchDesignBounds { 746.0f, 509.0f, 56.0f, 25.0f };
    const juce::Rectangle<float> aboutDesignBounds { 37.0f, 556.0f, 68.0f, 23.0f };
    const juce::Rectangle<float> donationDesignBounds { 112.0f, 556.0f, 79.0f, 23.0f };

    const char* const characterNames[] { "WARM", "BALANCED", "OPEN" };

    // The meter panel's four read-outs and two peak rows.
    const char* const meterLabels[] = { "INPUT M", "OUTPUT I", "MAX TRUE PEAK", "GAIN RED." };
    const char* const meterUnits[] = { "LUFS", "LUFS", "dBTP", "dB" };
    float meterColumnX (int k) noexcept
    {
        return 528.0f + 82.0f * static_cast<float> (k);
    }
    float peakRowY (int c) noexcept
    {
        return 505.0f + 17.0f * static_cast<float> (c);
    }
    // Each peak row: the bar, the held peak's figure, the clip light; MATCH and RESET to the right.
    constexpr float peakBarX = 548.0f, peakBarWidth = 120.0f, peakFigureX = 674.0f, clipLightX = 733.0f;

    /** "GAIN MATCH" as a screen reader should say it: "Gain match". */
    juce::String sentenceCase (const juce::String& caption)
    {
        const auto lower = caption.toLowerCase();
        return lower.substring (0, 1).toUpperCase() + lower.substring (1);
    }

    void drawText (juce::Graphics& g, const juce::String& text, float x, float y, float w, float h, juce::Justification justification)
    {
        g.drawText (text, juce::Rectangle<float> (x, y, w, h), justification, true);
    }

} // namespace

//==============================================================================
QuorvelEditor::QuorvelEditor (QuorvelProcessor& processor)
    : juce::AudioProcessorEditor (processor),
      processorRef (processor)
{
    setLookAndFeel (&lookAndFeel);
    setOpaque (true);

    setUpKnobs();
    setUpButtons();
    setUpCharacterButtons();
    setUpReadersTexts();

    getConstrainer()->setFixedAspectRatio (1.5);
    setResizable (true, true);
    setResizeLimits (810, 540, 1350, 900);
    setSize (designWidth, designHeight);

    showPage (0);

    processorRef.getScope().setWatched (true);
    startTimer (33);
}

void QuorvelEditor::setUpKnobs()
{
    auto& parameters = processorRef.getParameterTree();
    const auto pi = juce::MathConstants<float>::pi;

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        auto& knob = knobs[i];
        const auto& layout = knobLayouts[i];
        const auto* parameterDefinition = findFloatParameterDefinition (layout.parameterId);

        // The tooltip first: the value box, made with the text box style, takes it over.
        knob.setTooltip (juce::String (layout.name) + ". Drag to adjust; double-click the knob to restore its default. Click the value to type.");
        knob.setLookAndFeel (&lookAndFeel);
        knob.setName (layout.name);
        knob.setTitle (parameterDefinition != nullptr ? parameterDefinition->name : layout.name);
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 96, 22);
        knob.setRotaryParameters (1.25f * pi, 2.75f * pi, true);
        if (parameterDefinition != nullptr)
        {
            knob.setDoubleClickReturnValue (true, parameterDefinition->defaultValue);
            knob.setNumDecimalPlacesToDisplay (layout.decimals);
            knob.setTextValueSuffix (juce::String (" ") + parameterDefinition->unit);
        }
        addAndMakeVisible (knob);

        if (parameters.getParameter (layout.parameterId) != nullptr)
            knobAttachments[i] = std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (parameters, layout.parameterId, knob);
    }
}

void QuorvelEditor::setUpButtons()
{
    auto& parameters = processorRef.getParameterTree();
    for (auto* button :
         { &analyzeButton, &mainPageButton, &advancedPageButton, &gainMatchSwitch, &bypassSwitch, &aboutButton, &resetButton, &matchButton })
    {
        keepKeysForTheHost (*button);
        button->setTitle (sentenceCase (button->getButtonText()));
        addAndMakeVisible (*button);
    }

    mainPageButton.onClick = [this] { showPage (0); };
    advancedPageButton.onClick = [this] { showPage (1); };

    gainMatchSwitch.setClickingTogglesState (true);
    bypassSwitch.setClickingTogglesState (true);
    if (parameters.getParameter (ParamIds::match) != nullptr)
        gainMatchAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (parameters, ParamIds::match, gainMatchSwitch);
    if (parameters.getParameter (ParamIds::bypass) != nullptr)
        bypassAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (parameters, ParamIds::bypass, bypassSwitch);

    analyzeButton.onClick = [this] { analyzeClicked(); };
    analyzeButton.setTooltip (
        "Play about 20 seconds of a representative section. Analysis proposes tone, dynamics and loudness settings. Press again to cancel.");
    gainMatchSwitch.setTooltip ("Audition at approximately the input level. Turn Gain Match off before exporting the master.");
    bypassSwitch.setTooltip ("Compare with the original signal. Delay is compensated, including when bypassed.");
    resetButton.onClick = [this] { processorRef.requestMeterReset(); };
    resetButton.setTooltip ("Reset integrated loudness and held True Peak on the next audio block.");
    matchButton.setTitle ("Match target loudness");
    matchButton.setTooltip ("Play the whole song, then match: the next pass lands on the target loudness");
    matchButton.onClick = [this] { processorRef.matchLoudness(); };
    matchButton.setEnabled (processorRef.canMatchLoudness());

    aboutButton.onClick = [this] { showAboutPanel(); };
    donationLink = std::make_unique<VintageDonationLink>();
    addAndMakeVisible (*donationLink);
}

void QuorvelEditor::setUpCharacterButtons()
{
    for (size_t j = 0; j < characterButtons.size(); ++j)
    {
        auto& button = characterButtons[j];
        button.setButtonText (characterNames[j]);
        button.setTitle (sentenceCase (characterNames[j]));
        keepKeysForTheHost (button);
        addAndMakeVisible (button);
        button.onClick = [this, j] { writeStyle (static_cast<int> (j)); };
        button.setTooltip ("A subtle tonal character. Choose before analysis for the most accurate loudness calibration.");
    }
}

void QuorvelEditor::setUpReadersTexts()
{
    // What a screen reader reads of the status panel and the meters, kept current by the timer.
    statusText = std::make_unique<AccessibleText>();
    addAndMakeVisible (*statusText);
    for (auto& text : meterTexts)
    {
        text = std::make_unique<AccessibleText>();
        addAndMakeVisible (*text);
    }
    lastAudioMs = clock();
    updateAccessibleTexts (lastAudioMs);
    meters = processorRef.getReadings();
    painted = liveReadings();
}

QuorvelEditor::~QuorvelEditor()
{
    stopTimer();
    processorRef.getScope().setWatched (false);

    aboutPanel.reset();
    donationLink.reset();

    for (auto& attachment : knobAttachments)
        attachment.reset();
    gainMatchAttachment.reset();
    bypassAttachment.reset();

    for (auto& knob : knobs)
        knob.setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

//==============================================================================
void QuorvelEditor::setClock (std::function<double()> newClock)
{
    clock = std::move (newClock);
    lastAudioMs = clock();
}

void QuorvelEditor::showPage (int newPage)
{
    page = static_cast<std::uint8_t> (newPage);
    mainPageButton.setToggleState (newPage == 0, juce::dontSendNotification);
    advancedPageButton.setToggleState (newPage == 1, juce::dontSendNotification);

    for (size_t i = 0; i < knobs.size(); ++i)
        knobs[i].setVisible ((i >= knobsPerPage) == (newPage == 1));

    resized();
    repaint();
}

void QuorvelEditor::writeStyle (int choiceIndex)
{
    if (auto* style = processorRef.getParameterTree().getParameter (ParamIds::style))
    {
        style->beginChangeGesture();
        style->setValueNotifyingHost (style->convertTo0to1 (static_cast<float> (choiceIndex)));
        style->endChangeGesture();
    }
}

void QuorvelEditor::showAboutPanel()
{
    if (aboutPanel == nullptr)
        aboutPanel = std::make_unique<AboutOverlay> ([this] { aboutPanel->setVisible (false); });

    aboutPanel->setVisible (true);
    addChildComponent (*aboutPanel);
    aboutPanel->setBounds (getLocalBounds());
    aboutPanel->grabKeyboardFocus();
}

//==============================================================================
void QuorvelEditor::placeInDesignSpace (juce::Component& child, juce::Rectangle<float> design)
{
    child.setBounds (juce::roundToInt (design.getX() * layoutScale + layoutOffsetX), juce::roundToInt (design.getY() * layoutScale + layoutOffsetY),
                     juce::roundToInt (design.getWidth() * layoutScale), juce::roundToInt (design.getHeight() * layoutScale));
}

void QuorvelEditor::resized()
{
    const auto width = static_cast<float> (getWidth());
    const auto height = static_cast<float> (getHeight());
    layoutScale = juce::jmin (height / static_cast<float> (designHeight), width / static_cast<float> (designWidth));
    layoutOffsetX = (width - static_cast<float> (designWidth) * layoutScale) / 2.0f;
    layoutOffsetY = (height - static_cast<float> (designHeight) * layoutScale) / 2.0f;

    for (int i = 0; i < numKnobs; ++i)
        placeInDesignSpace (knobs[static_cast<size_t> (i)], knobDesignBounds (i));

    placeInDesignSpace (analyzeButton, analyzeDesignBounds);
    placeInDesignSpace (mainPageButton, mainPageDesignBounds);
    placeInDesignSpace (advancedPageButton, advancedPageDesignBounds);
    placeInDesignSpace (gainMatchSwitch, gainMatchDesignBounds);
    placeInDesignSpace (bypassSwitch, bypassDesignBounds);
    placeInDesignSpace (resetButton, resetDesignBounds);
    placeInDesignSpace (matchButton, matchDesignBounds);
    placeInDesignSpace (aboutButton, aboutDesignBounds);

    for (int j = 0; j < 3; ++j)
        placeInDesignSpace (characterButtons[static_cast<size_t> (j)], characterButtonDesignBounds (j));

    if (donationLink != nullptr)
        placeInDesignSpace (*donationLink, donationDesignBounds);

    if (statusText != nullptr)
        placeInDesignSpace (*statusText, statusTextArea);
    for (int k = 0; k < static_cast<int> (meterTexts.size()); ++k)
        if (meterTexts[static_cast<size_t> (k)] != nullptr)
            placeInDesignSpace (*meterTexts[static_cast<size_t> (k)], { meterColumnX (k), 435.0f, 80.0f, 59.0f });

    if (aboutPanel != nullptr)
        aboutPanel->setBounds (getLocalBounds());
}

//==============================================================================
void QuorvelEditor::timerCallback()
{
    const double nowMs = clock();
    followTheAudio (nowMs);

    const auto state = static_cast<AnalysisState> (processorRef.getAnalysisState());
    const auto busy = state == AnalysisState::listening || state == AnalysisState::building;
    const bool lockChanged = knobs[0].isEnabled() == busy;
    updateControls (busy);

    updateHeldOutputPeaks();
    const bool spectrumMoved = stepSpectrumAnalyser (nowMs);
    updateAccessibleTexts (nowMs);
    repaintWhatChanged (lockChanged, spectrumMoved);
}

void QuorvelEditor::followTheAudio (double nowMs)
{
    // Audio that stopped coming (the host stopped calling) leaves the last published values in
    // place; after half a second the meters stop waiting for them.
    meters = processorRef.getReadings();
    const auto blocks = meters.blocksProcessed;
    if (blocks != blocksSeen || nowMs < lastAudioMs) // a clock set back starts the wait afresh
    {
        blocksSeen = blocks;
        lastAudioMs = nowMs;
    }
    audioAbsent = nowMs - lastAudioMs > MeterReadouts::audioGoneMs;
}

void QuorvelEditor::updateControls (bool busy)
{
    // The controls are locked while an analysis listens or builds.
    updateAnalyzeButton (busy);
    matchButton.setEnabled (processorRef.canMatchLoudness());

    for (auto& knob : knobs)
        knob.setEnabled (! busy);

    const auto* style = processorRef.getParameterTree().getRawParameterValue (ParamIds::style);
    const auto styleIndex = style != nullptr ? static_cast<int> (style->load()) : -1;
    for (size_t j = 0; j < characterButtons.size(); ++j)
    {
        characterButtons[j].setToggleState (styleIndex == static_cast<int> (j), juce::dontSendNotification);
        characterButtons[j].setEnabled (! busy);
    }
}

void QuorvelEditor::repaintWhatChanged (bool lockChanged, bool spectrumMoved)
{
    // Only what changed is painted again: the faceplate under it comes from its image.
    repaintedAreas.clear();
    const auto shown = liveReadings();
    if (lockChanged)
    {
        painted = shown;
        repaintedAreas.add (getLocalBounds());
        repaint();
        return;
    }

    const auto repaintDesignArea = [this] (juce::Rectangle<float> design)
    {
        const auto area = juce::Rectangle<float> (design.getX() * layoutScale + layoutOffsetX, design.getY() * layoutScale + layoutOffsetY,
                                                  design.getWidth() * layoutScale, design.getHeight() * layoutScale)
                              .getSmallestIntegerContainer()
                              .expanded (1);
        repaintedAreas.add (area);
        repaint (area);
    };

    if (shown.status != painted.status)
        repaintDesignArea (statusTextArea);
    if (spectrumMoved)
        repaintDesignArea (spectrumCurveArea);
    if (shown.meters != painted.meters)
        repaintDesignArea (meterValueArea);
    painted = shown;
}

QuorvelEditor::LiveReadings QuorvelEditor::liveReadings() const
{
    LiveReadings r;
    r.state = processorRef.getAnalysisState();
    r.progress = processorRef.getAnalysisProgress();
    r.analysed = r.state == static_cast<int> (AnalysisState::idle) && processorRef.isAnalysed();
    const auto text = statusNow();
    r.title = text.title;
    r.subtitle = text.subtitle;
    r.status = text.title + "\n" + text.subtitle + "\n"
        + (r.state == static_cast<int> (AnalysisState::listening) ? juce::String (r.progress) : juce::String());

    r.meters = { meters.inputMomentaryLufs,
                 meters.outputIntegratedLufs,
                 meters.maxTruePeakDb,
                 MeterReadouts::gainReduction (meters.limiterReductionDb, meters.compressorReductionDb),
                 heldOutputPeaks[0],
                 heldOutputPeaks[1],
                 ! audioAbsent && meters.outputPeakDb[0] >= 0.0f ? 1.0f : 0.0f,
                 ! audioAbsent && meters.outputPeakDb[1] >= 0.0f ? 1.0f : 0.0f,
                 audioAbsent ? 1.0f : 0.0f };
    return r;
}

//==============================================================================
void QuorvelEditor::paint (juce::Graphics& g)
{
    // The unchanging layers come from an image when the context draws pixels in software (a
    // window, a snapshot); anything else (another renderer, a recording) gets them drawn afresh.
    // Either way the live layer goes on top, so the pixels are the same.
    const bool fromImage = paintsFromLayers && dynamic_cast<juce::LowLevelGraphicsSoftwareRenderer*> (&g.getInternalContext()) != nullptr;

    for (auto& knob : knobs)
        knob.getProperties().set (QuorvelLookAndFeel::faceOnFaceplateProperty, fromImage);

    if (fromImage)
        drawStaticLayerImage (g);
    else
        paintStaticLayer (g, false);

    paintLiveLayer (g);
}

void QuorvelEditor::drawStaticLayerImage (juce::Graphics& g)
{
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int width = juce::jmax (1, juce::roundToInt (static_cast<float> (getWidth()) * scale));
    const int height = juce::jmax (1, juce::roundToInt (static_cast<float> (getHeight()) * scale));
    const bool locked = ! knobs[0].isEnabled();

    if (! staticLayer.image.isValid() || staticLayer.scale != scale || staticLayer.image.getWidth() != width
        || staticLayer.image.getHeight() != height || staticLayer.page != page || staticLayer.locked != locked)
    {
        staticLayer.image = juce::Image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
        staticLayer.scale = scale;
        staticLayer.page = page;
        staticLayer.locked = locked;

        juce::Graphics layer (staticLayer.image);
        layer.addTransform (juce::AffineTransform::scale (scale));
        paintStaticLayer (layer, true);
    }

    g.drawImageTransformed (staticLayer.image, juce::AffineTransform::scale (1.0f / scale));
}

void QuorvelEditor::paintStaticLayer (juce::Graphics& g, bool withKnobFaces)
{
    {
        juce::Graphics::ScopedSaveState state (g);
        g.fillAll (juce::Colour (0xff252523u));
        g.addTransform (juce::AffineTransform::scale (layoutScale).translated (layoutOffsetX, layoutOffsetY));

        drawPanel (g, { 16.0f, 12.0f, 868.0f, 576.0f });

        for (const auto screw : { juce::Point<float> (29.0f, 25.0f), juce::Point<float> (871.0f, 25.0f), juce::Point<float> (29.0f, 575.0f),
                                  juce::Point<float> (871.0f, 575.0f) })
            drawScrew (g, screw, 0.4f);

        g.setColour (ivory);
        g.setFont (uiFont (26.0f, juce::Font::bold));
        drawText (g, "QUORVEL", 40.0f, 30.0f, 700.0f, 32.0f, juce::Justification::centredLeft);

        g.setColour (ivory.withAlpha (0.66f));
        g.setFont (uiFont (10.5f, juce::Font::plain));
        drawText (g, "AUTOMATIC MASTERING  /  YOUR FINAL TOUCH", 41.0f, 64.0f, 650.0f, 15.0f, juce::Justification::centredLeft);

        drawPilotLamp (g, { 846.0f, 48.0f });

        paintStatusWell (g);

        g.setColour (ivory.withAlpha (0.6f));
        g.setFont (uiFont (9.0f, juce::Font::plain));
        drawText (g, "CHARACTER", 622.0f, 99.0f, 225.0f, 15.0f, juce::Justification::centred);

        paintKnobCells (g);

        g.setColour (ivory.withAlpha (0.6f));
        g.setFont (uiFont (9.0f, juce::Font::plain));
        drawText (g,
                  page == 0 ? "ANALYZE FOR CALIBRATED LOUDNESS. TURN GAIN MATCH OFF BEFORE EXPORT."
                            : "EQ AND DYNAMICS ARE BLENDED BY AMOUNT. LOUDNESS AND CEILING STAY ACTIVE.",
                  40.0f, 400.0f, 820.0f, 15.0f, juce::Justification::centred);

        paintSpectrumWell (g);
        paintMeterWell (g);

        g.setColour (ivory.withAlpha (0.5f));
        g.setFont (uiFont (9.0f, juce::Font::plain));
        drawText (g, "DOUBLE-CLICK A KNOB TO RESTORE ITS DEFAULT", 220.0f, 560.0f, 445.0f, 16.0f, juce::Justification::centred);
        drawText (g, "VERSION " + versionString, 704.0f, 560.0f, 153.0f, 16.0f, juce::Justification::centredRight);
    }

    // The knobs' printed faces, as each knob would draw them under its moving parts. A locked
    // knob draws its face itself, in the same see-through layer as its moving parts.
    if (withKnobFaces)
    {
        for (auto& knob : knobs)
        {
            if (! knob.isVisible() || ! knob.isEnabled())
                continue;

            juce::Graphics::ScopedSaveState state (g);
            if (! g.reduceClipRegion (knob.getBounds()))
                continue;
            g.setOrigin (knob.getPosition());
            const auto area = knob.getLookAndFeel().getSliderLayout (knob).sliderBounds;
            const auto rotary = knob.getRotaryParameters();
            lookAndFeel.drawKnobFace (g, area.getX(), area.getY(), area.getWidth(), area.getHeight(), rotary.startAngleRadians,
                                      rotary.endAngleRadians, knob);
        }
    }
}

void QuorvelEditor::paintLiveLayer (juce::Graphics& g)
{
    juce::Graphics::ScopedSaveState state (g);
    g.addTransform (juce::AffineTransform::scale (layoutScale).translated (layoutOffsetX, layoutOffsetY));
    paintStatusText (g);
    paintSpectrumCurves (g);
    paintMeterValues (g);
}

void QuorvelEditor::paintKnobCells (juce::Graphics& g)
{
    for (int h = 0; h < knobsPerPage; ++h)
    {
        const auto x = 40.0f + 137.0f * static_cast<float> (h);
        const auto& layout = knobLayouts[static_cast<size_t> (page == 0 ? h : h + knobsPerPage)];

        g.setColour (ivory.withAlpha (0.075f));
        g.drawRoundedRectangle (x, 211.0f, 130.0f, 183.0f, 2.0f, 0.7f);

        g.setColour (ivory);
        g.setFont (uiFont (12.0f, juce::Font::bold));
        drawText (g, layout.name, x, 219.0f, 130.0f, 18.0f, juce::Justification::centred);

        g.setColour (ivory.withAlpha (0.58f));
        g.setFont (uiFont (8.5f, juce::Font::plain));
        drawText (g, layout.caption, x, 379.0f, 130.0f, 13.0f, juce::Justification::centred);
    }
}

//==============================================================================
// The analysis workflow: one button that starts or cancels, and the status panel.
void QuorvelEditor::analyzeClicked()
{
    if (AnalysisStatusText::isBusy (processorRef.getAnalysisState()))
        processorRef.cancelAnalysis();
    else
        processorRef.requestAnalysis();
}

AnalysisStatusText QuorvelEditor::statusNow() const
{
    // What MATCH last did stays in the panel until the next analysis, MATCH or state load.
    if (const auto match = processorRef.getLastMatch())
        return AnalysisStatusText::describeMatch (*match);
    const int state = processorRef.getAnalysisState();
    return AnalysisStatusText::describe (state, processorRef.getAnalysisProgress(),
                                         state == static_cast<int> (AnalysisState::idle) && processorRef.isAnalysed());
}

void QuorvelEditor::updateAnalyzeButton (bool busy)
{
    analyzeButton.setButtonText (busy ? "CANCEL" : "ANALYZE");

    // Screen readers hear what the button does now.
    const juce::String title (busy ? "Cancel analysis" : "Analyze");
    if (analyzeButton.getTitle() != title)
    {
        analyzeButton.setTitle (title);
        if (auto* handler = analyzeButton.getAccessibilityHandler())
            handler->notifyAccessibilityEvent (juce::AccessibilityEvent::titleChanged);
    }
}

void QuorvelEditor::paintStatusWell (juce::Graphics& g)
{
    const juce::Rectangle<float> well { 40.0f, 92.0f, 820.0f, 65.0f };
    g.setColour (shadow.withAlpha (0.2f));
    g.fillRoundedRectangle (well, 4.0f);
    g.setColour (ivory.withAlpha (0.14f));
    g.drawRoundedRectangle (well, 4.0f, 0.7f);
}

void QuorvelEditor::paintStatusText (juce::Graphics& g)
{
    const int state = painted.state;
    const float progress = painted.progress;
    const AnalysisStatusText text { painted.title, painted.subtitle };

    g.setColour (amber);
    g.setFont (uiFont (11.5f, juce::Font::bold));
    drawText (g, text.title, 198.0f, 103.0f, 410.0f, 18.0f, juce::Justification::centredLeft);

    g.setColour (ivory.withAlpha (0.75f));
    g.setFont (uiFont (10.0f, juce::Font::plain));
    drawText (g, text.subtitle, 198.0f, 125.0f, 411.0f, 15.0f, juce::Justification::centredLeft);

    if (state == static_cast<int> (AnalysisState::listening))
    {
        g.setColour (amber.withAlpha (0.2f));
        g.fillRect (198.0f, 146.0f, 400.0f, 2.0f);
        g.setColour (amber);
        g.fillRect (198.0f, 146.0f, 400.0f * progress, 2.0f);
    }
}

//==============================================================================
// Meters and spectrum.
void QuorvelEditor::updateHeldOutputPeaks()
{
    // Without audio the bars fall as they do in silence.
    for (size_t c = 0; c < heldOutputPeaks.size(); ++c)
        heldOutputPeaks[c] = MeterReadouts::holdPeak (heldOutputPeaks[c], audioAbsent ? -100.0f : meters.outputPeakDb[c]);
}

void QuorvelEditor::updateAccessibleTexts (double nowMs)
{
    const auto text = statusNow();
    statusText->setText (text.title, text.subtitle, nowMs);

    const float values[] = { meters.inputMomentaryLufs, meters.outputIntegratedLufs, meters.maxTruePeakDb,
                             MeterReadouts::gainReduction (meters.limiterReductionDb, meters.compressorReductionDb) };
    const char* const names[] = { "Input momentary loudness", "Output integrated loudness", "Maximum true peak", "Gain reduction" };
    for (size_t k = 0; k < meterTexts.size(); ++k)
    {
        const auto value = MeterReadouts::formatValue (values[k]);
        meterTexts[k]->setText (
            names[k], (value == "--" ? juce::String ("no reading") : value + " " + meterUnits[k]) + (audioAbsent ? ", no audio" : ""), nowMs);
    }
}

bool QuorvelEditor::stepSpectrumAnalyser (double nowMs)
{
    const double rate = processorRef.getSampleRate();
    const double hostBlockMs = rate > 0.0 ? 1000.0 * processorRef.getBlockSize() / rate : 0.0;
    return spectrumAnalyser.tick (processorRef.getScope(), rate, nowMs, hostBlockMs);
}

namespace
{
    constexpr float plotLeft = 57.0f, plotWidth = 438.0f, plotTop = 452.0f, plotBottom = 522.0f;

    float plotX (double frequency)
    {
        return plotLeft + plotWidth * static_cast<float> (std::log10 (frequency / 20.0)) / 3.0f;
    }
    float plotY (float db)
    {
        return plotBottom - 70.0f * juce::jlimit (0.0f, 1.0f, (db + 84.0f) / 90.0f);
    }

    juce::Path spectrumPath (const std::array<float, SpectrumAnalyser::numBands>& values)
    {
        juce::Path path;
        for (int k = 0; k < SpectrumAnalyser::numBands; ++k)
        {
            const float x = plotLeft + plotWidth * static_cast<float> (k) / 255.0f;
            const float y = plotY (values[static_cast<size_t> (k)]);
            if (k == 0)
                path.startNewSubPath (x, y);
            else
                path.lineTo (x, y);
        }
        return path;
    }
} // namespace

namespace
{
    /** The dark recessed well behind the spectrum and the meter read-outs. */
    void drawDisplayWell (juce::Graphics& g, juce::Rectangle<float> well, juce::Colour fill)
    {
        g.setColour (fill);
        g.fillRoundedRectangle (well, 3.0f);
        g.setColour (stone.withAlpha (0.3f));
        g.drawRoundedRectangle (well, 3.0f, 0.8f);
    }
} // namespace

void QuorvelEditor::paintSpectrumWell (juce::Graphics& g)
{
    const juce::Rectangle<float> well { 40.0f, 425.0f, 470.0f, 118.0f };
    drawDisplayWell (g, well, juce::Colour (0xff0d1311u));

    g.setFont (uiFont (8.5f, juce::Font::bold));
    g.setColour (ivory.withAlpha (0.6f));
    // The display's caption, in the faceplate's capitals like every caption on it.
    drawText (g, juce::String ("Spectrum").toUpperCase(), 51.0f, 430.0f, 90.0f, 14.0f, juce::Justification::centredLeft);
    g.setColour (stone);
    drawText (g, "INPUT", 364.0f, 430.0f, 55.0f, 14.0f, juce::Justification::centredLeft);
    g.setColour (amber);
    drawText (g, "OUTPUT", 433.0f, 430.0f, 65.0f, 14.0f, juce::Justification::centredLeft);

    g.setFont (uiFont (8.0f, juce::Font::plain));
    for (const double frequency : { 50.0, 100.0, 500.0, 1000.0, 5000.0, 10000.0 })
    {
        const auto x = static_cast<float> (static_cast<int> (plotX (frequency)));
        g.setColour (ivory.withAlpha (0.06f));
        g.fillRect (x, plotTop, 1.0f, 70.0f);
        g.setColour (ivory.withAlpha (0.45f));
        const auto label = frequency < 1000.0 ? juce::String (static_cast<int> (frequency))
                                              : juce::String (static_cast<int> (frequency / 1000.0)) + "k";
        drawText (g, label, x - 13.0f, 526.0f, 26.0f, 12.0f, juce::Justification::centred);
    }

    g.setColour (ivory.withAlpha (0.05f));
    for (const float db : { -12.0f, -36.0f, -60.0f })
        g.fillRect (plotLeft, static_cast<float> (static_cast<int> (plotY (db))), plotWidth, 1.0f);
}

void QuorvelEditor::paintSpectrumCurves (juce::Graphics& g)
{
    g.setColour (stone.withAlpha (0.6f));
    g.strokePath (spectrumPath (spectrumAnalyser.spectrum (0)), juce::PathStrokeType (1.0f));
    g.setColour (amber);
    g.strokePath (spectrumPath (spectrumAnalyser.spectrum (1)), juce::PathStrokeType (1.5f));
}

void QuorvelEditor::paintMeterWell (juce::Graphics& g)
{
    const juce::Rectangle<float> well { 520.0f, 425.0f, 340.0f, 118.0f };
    drawDisplayWell (g, well, juce::Colour (0xff131510u));

    for (int k = 0; k < 4; ++k)
    {
        const float x = meterColumnX (k);
        g.setColour (ivory.withAlpha (0.65f));
        g.setFont (uiFont (8.5f, juce::Font::bold));
        drawText (g, meterLabels[k], x, 435.0f, 80.0f, 13.0f, juce::Justification::centred);

        g.setColour (ivory.withAlpha (0.45f));
        g.setFont (uiFont (8.0f, juce::Font::plain));
        drawText (g, meterUnits[k], x, 482.0f, 80.0f, 12.0f, juce::Justification::centred);
    }

    for (int c = 0; c < 2; ++c)
    {
        const float y = peakRowY (c);
        g.setFont (uiFont (8.0f, juce::Font::plain));
        g.setColour (ivory.withAlpha (0.6f));
        drawText (g, c == 0 ? "L" : "R", 529.0f, y, 14.0f, 11.0f, juce::Justification::centred);

        g.setColour (ivory.withAlpha (0.08f));
        g.fillRect (peakBarX, y + 3.0f, peakBarWidth, 5.0f);
    }
}

void QuorvelEditor::paintMeterValues (juce::Graphics& g)
{
    const juce::Colour hot (0xffff6153u);
    const auto& values = painted.meters; // read-outs 0 to 3, held peaks 4 and 5, clip lights 6 and 7, no audio 8
    const auto readoutFont = makeFont (FontOptions ("Consolas", "Regular", 21.0f));

    // Without audio the read-outs keep their last values, dimmed.
    const float readoutAlpha = values[8] > 0.5f ? 0.4f : 1.0f;
    for (int k = 0; k < 4; ++k)
    {
        g.setColour ((k == 2 && MeterReadouts::truePeakIsOver (values[k]) ? hot : amber).withMultipliedAlpha (readoutAlpha));
        g.setFont (readoutFont);
        drawText (g, MeterReadouts::formatValue (values[k]), meterColumnX (k), 452.0f, 80.0f, 26.0f, juce::Justification::centred);
    }

    for (int c = 0; c < 2; ++c)
    {
        const float y = peakRowY (c);
        const float held = values[static_cast<size_t> (4 + c)];

        g.setFont (uiFont (8.0f, juce::Font::plain));
        const auto barColour = MeterReadouts::peakBarIsHot (held) ? hot : amber.withAlpha (0.8f);
        g.setColour (barColour);
        g.fillRect (peakBarX, y + 3.0f, peakBarWidth * MeterReadouts::peakBarFraction (held), 5.0f);
        drawText (g, MeterReadouts::formatPeak (held), peakFigureX, y, 57.0f, 13.0f, juce::Justification::centredLeft);

        const bool clipping = values[static_cast<size_t> (6 + c)] > 0.5f;
        g.setColour (clipping ? juce::Colour (0xffff5446u) : juce::Colour (0xff401e16u));
        g.fillEllipse (clipLightX, y + 1.0f, 6.0f, 6.0f);
    }
}
} // namespace quorvel

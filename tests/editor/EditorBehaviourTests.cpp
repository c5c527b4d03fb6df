#include "EditorTestSupport.h"

#include "analysis/AnalysisTypes.h"
#include "support/AllocationCounter.h"
#include "support/BadSettings.h"

using namespace quorvel;
using namespace quorvel::test;

namespace
{
/** Counts gestures and value changes the host would see from a parameter. */
struct GestureLog : juce::AudioProcessorParameter::Listener
{
    explicit GestureLog (juce::AudioProcessorParameter& p)
        : parameter (p)
    {
        parameter.addListener (this);
    }
    ~GestureLog() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float) override { events.add (inGesture ? "change" : "change outside gesture"); }
    void parameterGestureChanged (int, bool starting) override
    {
        inGesture = starting;
        events.add (starting ? "begin" : "end");
    }

    juce::AudioProcessorParameter& parameter;
    juce::StringArray events;
    bool inGesture = false;
};

juce::Label* valueBoxOf (juce::Slider& knob)
{
    for (auto* child : knob.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}

juce::Component* aboutPanelChild (QuorvelEditor& editor, const juce::String& text)
{
    for (auto* child : editor.getAboutPanel()->getChildren())
    {
        if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->getText() == text)
            return child;
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == text)
            return child;
    }
    return nullptr;
}
} // namespace

class EditorBehaviour : public EditorFixture
{
};

TEST_F (EditorBehaviour, PagesSwitchKnobVisibilityAndToggles)
{
    const auto expectPage = [this] (int page)
    {
        EXPECT_EQ (editor->getPage(), page);
        EXPECT_EQ (editor->getMainPageButton().getToggleState(), page == 0);
        EXPECT_EQ (editor->getAdvancedPageButton().getToggleState(), page == 1);
        for (int i = 0; i < QuorvelEditor::numKnobs; ++i)
            EXPECT_EQ (editor->getKnob (i).isVisible(), (i >= 6) == (page == 1)) << "knob " << i;
    };

    expectPage (0);
    parameter (ParamIds::bass).setValueNotifyingHost (parameter (ParamIds::bass).convertTo0to1 (3.0f));

    editor->getAdvancedPageButton().onClick();
    expectPage (1);
    editor->getMainPageButton().onClick();
    expectPage (0);

    EXPECT_FLOAT_EQ (rawValue (ParamIds::bass), 3.0f); // switching pages leaves the values alone
}

TEST_F (EditorBehaviour, KnobsAreBoundToTheirParametersAndNamed)
{
    const char* ids[] { ParamIds::input, ParamIds::amount, ParamIds::dynamics, ParamIds::width,    ParamIds::target, ParamIds::ceiling,
                        ParamIds::bass,  ParamIds::mids,   ParamIds::treble,   ParamIds::presence, ParamIds::deess,  ParamIds::highpass };
    const char* names[] {
        "INPUT", "AMOUNT", "DYNAMICS", "WIDTH", "LOUDNESS", "CEILING", "BASS", "MIDS", "TREBLE", "PRESENCE", "DE-ESSER", "HIGH PASS"
    };

    for (int i = 0; i < QuorvelEditor::numKnobs; ++i)
    {
        auto& knob = editor->getKnob (i);
        const auto* definition = findFloatParameterDefinition (ids[i]);
        SCOPED_TRACE (names[i]);
        EXPECT_EQ (knob.getName(), names[i]);
        EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
        EXPECT_DOUBLE_EQ (knob.getMinimum(), definition->minimum);
        EXPECT_DOUBLE_EQ (knob.getMaximum(), definition->maximum);
        EXPECT_EQ (knob.getTextValueSuffix(), juce::String (" ") + definition->unit);
        EXPECT_TRUE (knob.getTooltip().startsWith (juce::String (names[i]) + ". Drag to adjust;"));
        EXPECT_EQ (knob.getTooltip(),
                   juce::String (names[i]) + ". Drag to adjust; double-click the knob to restore its default. Click the value to type.");

        const auto params = knob.getRotaryParameters();
        EXPECT_FLOAT_EQ (params.startAngleRadians, 1.25f * juce::MathConstants<float>::pi);
        EXPECT_FLOAT_EQ (params.endAngleRadians, 2.75f * juce::MathConstants<float>::pi);
        EXPECT_TRUE (params.stopAtEnd);

        // Turning the knob moves the parameter.
        knob.setValue (definition->maximum, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (rawValue (ids[i]), definition->maximum);
    }
}

TEST_F (EditorBehaviour, DoubleClickRestoresDefaultsAndTheBoxShowsTheValueText)
{
    struct Case
    {
        int knob;
        const char* id;
        float moved;
        float restored;
        const char* text;
    };
    const Case cases[] { { 11, ParamIds::highpass, 63.0f, 20.0f, "20 Hz" },
                         { 4, ParamIds::target, -8.0f, -14.0f, "-14.0 LUFS" },
                         { 5, ParamIds::ceiling, -3.0f, -1.0f, "-1.0 dBTP" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        auto& knob = editor->getKnob (c.knob);
        knob.setValue (c.moved, juce::sendNotificationSync);
        ASSERT_FLOAT_EQ (rawValue (c.id), c.moved);

        knob.mouseDoubleClick (mouseEventAt (knob, knob.getLocalBounds().getCentre().toFloat(), 2));
        EXPECT_FLOAT_EQ (rawValue (c.id), c.restored);
        auto* box = valueBoxOf (knob);
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (box->getText(), c.text);
    }

    // Typed text goes back through the parameter.
    auto* box = valueBoxOf (editor->getKnob (4));
    box->setText ("-9.5", juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (rawValue (ParamIds::target), -9.5f);
}

TEST (EditorValueBoxes, TypedValuesThatAreNotNumbersOrInfiniteNeverReachTheSound)
{
    // The knobs' value boxes are the bad settings' way in here (the character and the switches
    // have none). Knobs are in host-index order.
    for (const auto& setting : guardedSettings)
    {
        if (findFloatParameterDefinition (setting.id) == nullptr)
            continue;

        for (const auto& bad : badValues)
        {
            QuorvelProcessor disturbed, clean;
            disturbed.prepareToPlay (48000.0, 512);
            clean.prepareToPlay (48000.0, 512);
            QuorvelEditor window (disturbed);
            auto* box = valueBoxOf (window.getKnob (setting.hostIndex));
            ASSERT_NE (box, nullptr);

            const auto type = [box] (const juce::String& text) { box->setText (text, juce::sendNotificationSync); };
            const auto read = [&] (juce::AudioProcessor& p)
            { return dynamic_cast<QuorvelProcessor&> (p).getParameterTree().getRawParameterValue (setting.id)->load(); };
            const auto apply = [&] (juce::AudioProcessor& p, float value)
            {
                if (&p == &disturbed)
                    return type (juce::String (value));
                auto* parameter = clean.getParameterTree().getParameter (setting.id);
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
            };

            expectRecoveryFromBadValue (
                disturbed, clean, setting, bad, [&] (juce::AudioProcessor&) { type (bad.text); }, apply, read);
            EXPECT_TRUE (std::isfinite (window.getKnob (setting.hostIndex).getValue()));
        }
    }
}

TEST_F (EditorBehaviour, CharacterButtonWritesStyleInOneGestureAndTogglesFollowOnTheNextTick)
{
    parameter (ParamIds::style).setValueNotifyingHost (0.0f); // Warm
    editor->runTimerTick();
    EXPECT_TRUE (editor->getCharacterButton (0).getToggleState());

    GestureLog log (parameter (ParamIds::style));
    editor->getCharacterButton (1).onClick();
    EXPECT_EQ (log.events, juce::StringArray ({ "begin", "change", "end" }));
    EXPECT_FLOAT_EQ (rawValue (ParamIds::style), 1.0f);

    // The toggles are driven by the parameter, not by the click.
    EXPECT_TRUE (editor->getCharacterButton (0).getToggleState());
    EXPECT_FALSE (editor->getCharacterButton (1).getToggleState());
    editor->runTimerTick();
    for (int j = 0; j < 3; ++j)
        EXPECT_EQ (editor->getCharacterButton (j).getToggleState(), j == 1) << j;

    // A host change (here to Open) reaches the buttons the same way.
    parameter (ParamIds::style).setValueNotifyingHost (1.0f);
    editor->runTimerTick();
    EXPECT_TRUE (editor->getCharacterButton (2).getToggleState());
    EXPECT_FALSE (editor->getCharacterButton (1).getToggleState());
}

TEST_F (EditorBehaviour, SwitchesAreBoundAndButtonsCarryTheirTooltips)
{
    EXPECT_TRUE (editor->getGainMatchSwitch().getClickingTogglesState());
    EXPECT_TRUE (editor->getBypassSwitch().getClickingTogglesState());

    editor->getGainMatchSwitch().setToggleState (true, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (rawValue (ParamIds::match), 1.0f);
    editor->getBypassSwitch().setToggleState (true, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (rawValue (ParamIds::bypass), 1.0f);

    EXPECT_EQ (editor->getGainMatchSwitch().getTooltip(),
               "Audition at approximately the input level. Turn Gain Match off before exporting the master.");
    EXPECT_EQ (editor->getBypassSwitch().getTooltip(), "Compare with the original signal. Delay is compensated, including when bypassed.");
    EXPECT_EQ (editor->getResetButton().getTooltip(), "Reset integrated loudness and held True Peak on the next audio block.");
    EXPECT_EQ (editor->getCharacterButton (2).getTooltip(),
               "A subtle tonal character. Choose before analysis for the most accurate loudness calibration.");
}

TEST_F (EditorBehaviour, KnobsAndCharacterButtonsAreDisabledWhileListeningOrBuilding)
{
    const auto expectBusy = [this] (bool busy)
    {
        for (int i = 0; i < QuorvelEditor::numKnobs; ++i)
            EXPECT_EQ (editor->getKnob (i).isEnabled(), ! busy) << "knob " << i;
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ (editor->getCharacterButton (j).isEnabled(), ! busy) << "character " << j;
        for (auto* always : { &editor->getGainMatchSwitch(), &editor->getBypassSwitch(), &editor->getResetButton(), &editor->getMainPageButton(),
                              &editor->getAdvancedPageButton(), &editor->getAboutButton() })
            EXPECT_TRUE (always->isEnabled()) << always->getButtonText();
    };

    editor->runTimerTick();
    expectBusy (false);

    prepareAndProcessBlock();
    ASSERT_TRUE (processor->requestAnalysis());
    prepareAndProcessBlock();
    ASSERT_EQ (processor->getAnalysisState(), (int) AnalysisState::listening);
    editor->runTimerTick();
    expectBusy (true);
    editor->showPage (1); // on both pages
    expectBusy (true);

    // Fill the capture. With the message loop not running, a successful build cannot be applied,
    // so the state stays building (not enough music or unavailable here would be a fault).
    for (int block = 0; block < 4000 && processor->getAnalysisState() == (int) AnalysisState::listening; ++block)
        prepareAndProcessBlock();
    ASSERT_EQ (processor->getAnalysisState(), (int) AnalysisState::building);
    editor->runTimerTick();
    ASSERT_EQ (processor->getAnalysisState(), (int) AnalysisState::building);
    expectBusy (true);

    processor->cancelAnalysis();
    editor->runTimerTick();
    expectBusy (false);
}

TEST_F (EditorBehaviour, ADragThatBeganBeforeTheLockStopsWhenTheLockStarts)
{
    auto& knob = editor->getKnob (0);
    editor->runTimerTick();
    ASSERT_TRUE (knob.isEnabled());
    GestureLog log (*processor->getParameterTree().getParameter (ParamIds::input));

    const juce::Point<float> start (57.0f, 60.0f);
    const auto dragTo = [&] (float dy)
    {
        const auto now = juce::Time::getCurrentTime();
        const auto at = start.translated (0.0f, dy);
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f,
                                 0.0f, 0.0f, &knob, &knob, now, start, now, 1, true);
    };

    knob.mouseDown (mouseEventAt (knob, start));
    knob.mouseDrag (dragTo (-30.0f));
    const float dragged = rawValue (ParamIds::input);
    EXPECT_GT (dragged, 0.0f);

    // ANALYZE starts listening: the knobs lock on the next tick, and the drag goes on without them.
    prepareAndProcessBlock();
    ASSERT_TRUE (processor->requestAnalysis());
    prepareAndProcessBlock();
    editor->runTimerTick();
    ASSERT_FALSE (knob.isEnabled());
    knob.mouseDrag (dragTo (-60.0f));
    knob.mouseDrag (dragTo (40.0f));
    EXPECT_EQ (rawValue (ParamIds::input), dragged);

    // Releasing the mouse still ends the host's gesture.
    knob.mouseUp (dragTo (40.0f));
    ASSERT_FALSE (log.events.isEmpty());
    EXPECT_EQ (log.events[0], "begin");
    EXPECT_EQ (log.events[log.events.size() - 1], "end");
    EXPECT_FALSE (log.events.contains ("change outside gesture"));
    processor->cancelAnalysis();
}

TEST_F (EditorBehaviour, ReturnAfterAClickClicksNothingAndReachesTheHost)
{
    // Return (the transport key of many hosts) goes to the component with the keyboard focus and
    // up its parents until one uses it; what nobody uses goes back to the host. A button that
    // took the focus when clicked would click again.
    prepareAndProcessBlock();
    juce::Button* buttons[] = { &editor->getAnalyzeButton(),     &editor->getMainPageButton(),    &editor->getAdvancedPageButton(),
                                &editor->getGainMatchSwitch(),   &editor->getBypassSwitch(),      &editor->getResetButton(),
                                &editor->getCharacterButton (0), &editor->getCharacterButton (2), &editor->getAboutButton() };

    const auto settle = [this]
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        prepareAndProcessBlock();
    };
    const auto observe = [this]
    {
        const bool aboutShown = editor->getAboutPanel() != nullptr && editor->getAboutPanel()->isVisible();
        return juce::String (processor->getAnalysisState()) + " " + juce::String (rawValue (ParamIds::bypass)) + " "
            + juce::String (rawValue (ParamIds::match)) + " " + juce::String (rawValue (ParamIds::style)) + " page "
            + juce::String (editor->getPage()) + (aboutShown ? " about" : "") + (processor->isMeterResetPending() ? " reset pending" : "");
    };

    for (auto* button : buttons)
    {
        SCOPED_TRACE (button->getButtonText());
        EXPECT_FALSE (button->getWantsKeyboardFocus());

        button->triggerClick();
        settle();
        const auto afterClick = observe();

        juce::Component* focused = editor.get();
        if (button->getWantsKeyboardFocus() && button->getMouseClickGrabsKeyboardFocus())
            focused = button;
        else if (editor->getAboutPanel() != nullptr && editor->getAboutPanel()->isVisible())
            focused = editor->getAboutPanel();

        bool used = false;
        for (auto* c = focused; c != nullptr && ! used; c = c->getParentComponent())
            used = c->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        settle();

        EXPECT_FALSE (used);
        EXPECT_EQ (observe(), afterClick);

        if (editor->getAboutPanel() != nullptr)
            editor->getAboutPanel()->setVisible (false);
    }

    editor->getAboutButton().triggerClick();
    settle();
    for (auto* child : editor->getAboutPanel()->getChildren())
        if (auto* button = dynamic_cast<juce::Button*> (child))
            EXPECT_FALSE (button->getWantsKeyboardFocus()) << button->getButtonText();
    EXPECT_FALSE (editor->getDonationLink()->getWantsKeyboardFocus());
}

TEST_F (EditorBehaviour, AboutPanelOpensOnceAndClosesOnlyWhenItShould)
{
    EXPECT_EQ (editor->getAboutPanel(), nullptr);

    editor->getAboutButton().onClick();
    auto* panel = editor->getAboutPanel();
    ASSERT_NE (panel, nullptr);
    EXPECT_TRUE (panel->isVisible());
    EXPECT_EQ (panel->getParentComponent(), editor.get());
    EXPECT_EQ (panel->getBounds(), editor->getLocalBounds());
    EXPECT_EQ (panel->getName(), "About Quorvel");
    EXPECT_TRUE (panel->getWantsKeyboardFocus());

    // In a 900 x 600 window the faceplate is (222, 150, 456, 300).
    const auto clickAt = [panel] (float x, float y) { panel->mouseDown (mouseEventAt (*panel, { x, y })); };
    clickAt (222.0f, 150.0f); // its top-left corner is inside
    clickAt (450.0f, 300.0f); // its empty middle
    auto* credit = aboutPanelChild (*editor, "Created by Velloran");
    ASSERT_NE (credit, nullptr);
    bool clicks = true, childClicks = true;
    credit->getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks || childClicks); // clicks on labels reach the panel
    clickAt ((float) credit->getBounds().getCentreX(), (float) credit->getBounds().getCentreY());
    EXPECT_TRUE (panel->isVisible());

    EXPECT_FALSE (panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (panel->keyPressed (juce::KeyPress ('a')));
    EXPECT_TRUE (panel->isVisible());

    EXPECT_TRUE (panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (panel->isVisible());

    // ABOUT shows the same panel again; a click on the veil (right and bottom edges are outside) closes it.
    editor->getAboutButton().onClick();
    EXPECT_EQ (editor->getAboutPanel(), panel);
    EXPECT_TRUE (panel->isVisible());
    clickAt (678.0f, 300.0f);
    EXPECT_FALSE (panel->isVisible());

    editor->getAboutButton().onClick();
    clickAt (10.0f, 10.0f);
    EXPECT_FALSE (panel->isVisible());

    // CLOSE closes too; the panel is kept.
    editor->getAboutButton().onClick();
    auto* close = dynamic_cast<juce::Button*> (aboutPanelChild (*editor, "CLOSE"));
    ASSERT_NE (close, nullptr);
    close->onClick();
    EXPECT_FALSE (panel->isVisible());
    EXPECT_EQ (editor->getAboutPanel(), panel);
}

TEST_F (EditorBehaviour, AboutPanelShowsCreditsAndLinksAndFollowsTheWindowSize)
{
    editor->getAboutButton().onClick();
    for (const auto* text : { "Quorvel", "VERSION " JucePlugin_VersionString, "Created by Velloran", "DONATE", "CLOSE" })
        EXPECT_NE (aboutPanelChild (*editor, text), nullptr) << text;

    const juce::URL website (QUORVEL_VENDOR_URL);
    auto* websiteLink = dynamic_cast<juce::HyperlinkButton*> (aboutPanelChild (*editor, website.getDomain()));
    ASSERT_NE (websiteLink, nullptr);
    EXPECT_EQ (websiteLink->getURL().toString (true), website.toString (true));
    EXPECT_EQ (websiteLink->getTooltip(), "Visit Velloran's website");

    auto* donate = dynamic_cast<juce::HyperlinkButton*> (aboutPanelChild (*editor, "DONATE"));
    ASSERT_NE (donate, nullptr);
    EXPECT_EQ (donate->getURL().toString (true), juce::URL (QUORVEL_DONATION_URL).toString (true));
    EXPECT_EQ (donate->getTooltip(), "Make a donation");
    EXPECT_EQ (donate->getBounds(), juce::Rectangle<int> (323, 384, 105, 26)); // (373, 289) less 50, plus 95

    editor->setSize (1350, 900);
    auto* panel = editor->getAboutPanel();
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (0, 0, 1350, 900));
    // scale 1.5, offset (-75, 142.5): CLOSE at (529, 289, 97, 26) lands on (718.5, 576, 145.5, 39).
    EXPECT_EQ (aboutPanelChild (*editor, "CLOSE")->getBounds(), juce::Rectangle<int> (718, 576, 146, 39));

    const auto image = renderComponent (*editor);
    SaveRenderOnFailure keep (image, "about-1350x900");
    EXPECT_TRUE (coloursNear (image.getPixelAt (5, 5), juce::Colour (0xff252523u).interpolatedWith (juce::Colours::black, 0.72f), 2))
        << describe (image.getPixelAt (5, 5));
}

TEST_F (EditorBehaviour, TheFrontPanelDonationLinkPointsToTheDonationPage)
{
    auto* link = dynamic_cast<juce::HyperlinkButton*> (editor->getDonationLink());
    ASSERT_NE (link, nullptr);
    EXPECT_EQ (link->getButtonText(), "DONATE");
    EXPECT_EQ (link->getURL().toString (true), juce::URL (QUORVEL_DONATION_URL).toString (true));
    EXPECT_EQ (link->getTooltip(), "Make a donation");
}

TEST (EditorLifetime, OpeningAndClosingAHundredTimesLeaksNothingAndStopsTheScopeFlow)
{
    QuorvelProcessor processor ([] (QuorvelProcessor& p) -> juce::AudioProcessorEditor* { return new QuorvelEditor (p); });
    const auto openAndClose = [&processor]
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        EXPECT_TRUE (processor.getScope().isWatched());
        auto* quorvel = dynamic_cast<QuorvelEditor*> (editor.get());
        quorvel->getAboutButton().onClick();
        quorvel->runTimerTick();
        DrawingRecorder recorder;
        juce::Graphics g (recorder);
        editor->paintEntireComponent (g, false);
        editor.reset();
        EXPECT_FALSE (processor.getScope().isWatched());

        // Deliver the asynchronous notifications the editor's controls posted, as a host's loop would.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    };

    for (int i = 0; i < 3; ++i) // warm the font and typeface caches
        openAndClose();

    const auto componentsBefore = juce::Desktop::getInstance().getNumComponents();
    const auto liveBefore = quorvel::test::liveAllocations();
    ScopedAllocationCounter counter;
    for (int i = 0; i < 100; ++i)
        openAndClose();

    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), componentsBefore);
    EXPECT_GT (counter.allocations(), 100u);
    // Everything an editor allocates is released with it (a few cache entries may change hands).
    const auto liveAfter = quorvel::test::liveAllocations();
    EXPECT_LE (liveAfter - liveBefore, 16) << liveAfter - liveBefore << " blocks still allocated";
}

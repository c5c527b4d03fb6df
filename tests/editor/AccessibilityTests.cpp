#include "EditorTestSupport.h"

#include "analysis/AnalysisTypes.h"

#if QUORVEL_TESTS_HAVE_X11
#include "host/X11HostWindow.h"
#endif

#include <cstdlib>
#include <optional>

using namespace quorvel;
using namespace quorvel::test;

// Screen readers reach the window through the framework's accessibility handlers, which exist only
// for a window on a display: the window is put in a host's window, as a plug-in's is, on a virtual
// display of its own (see tests/CMakeLists.txt).
class EditorAccessibility : public EditorFixture
{
protected:
    void SetUp() override
    {
#if QUORVEL_TESTS_HAVE_X11
        const char* display = std::getenv ("DISPLAY");
        if (display == nullptr || juce::String (display) == ":65000")
            GTEST_SKIP() << "needs a display: ctest runs it on a virtual one";
        hostWindow.emplace (900, 600);
        ASSERT_NE (hostWindow->handle(), nullptr);
        EditorFixture::SetUp();
        editor->setSize (900, 600);
        editor->addToDesktop (0, hostWindow->handle());
        editor->setVisible (true);
        ASSERT_TRUE (editor->isOnDesktop());
#else
        GTEST_SKIP() << "needs an X11 display";
#endif
    }

    void TearDown() override
    {
        if (editor != nullptr && editor->isOnDesktop())
            editor->removeFromDesktop();
        EditorFixture::TearDown();
#if QUORVEL_TESTS_HAVE_X11
        hostWindow.reset();
#endif
    }

#if QUORVEL_TESTS_HAVE_X11
    std::optional<X11HostWindow> hostWindow;
#endif

    static juce::AccessibilityHandler& handlerOf (juce::Component& component)
    {
        auto* handler = component.getAccessibilityHandler();
        if (handler == nullptr)
            throw std::runtime_error ("no accessibility handler");
        return *handler;
    }
};

TEST_F (EditorAccessibility, KnobsAndButtonsAreAnnouncedByTheirNames)
{
    parameter (ParamIds::bass).setValueNotifyingHost (parameter (ParamIds::bass).convertTo0to1 (2.5f));
    struct Knob
    {
        int index;
        const char* title;
        const char* value;
    };
    for (const auto& k : { Knob { 0, "Input trim", "0.0 dB" }, Knob { 6, "Bass", "2.5 dB" }, Knob { 11, "High pass", "20 Hz" } })
    {
        auto& handler = handlerOf (editor->getKnob (k.index));
        EXPECT_EQ (handler.getRole(), juce::AccessibilityRole::slider);
        EXPECT_EQ (handler.getTitle(), k.title);
        ASSERT_NE (handler.getValueInterface(), nullptr);
        EXPECT_EQ (handler.getValueInterface()->getCurrentValueAsString(), k.value) << k.title;
    }

    // The analyze button says what it does now: while listening it cancels.
    prepareAndProcessBlock();
    ASSERT_TRUE (processor->requestAnalysis());
    prepareAndProcessBlock();
    editor->runTimerTick();
    EXPECT_EQ (handlerOf (editor->getAnalyzeButton()).getTitle(), "Cancel analysis");
    processor->cancelAnalysis();
    editor->runTimerTick();

    struct Button
    {
        juce::Button* button;
        const char* title;
    };
    for (const auto& b : { Button { &editor->getAnalyzeButton(), "Analyze" }, Button { &editor->getBypassSwitch(), "Bypass" },
                           Button { &editor->getGainMatchSwitch(), "Gain match" }, Button { &editor->getCharacterButton (0), "Warm" },
                           Button { &editor->getAdvancedPageButton(), "Advanced" }, Button { &editor->getResetButton(), "Reset" },
                           Button { &editor->getMatchButton(), "Match target loudness" } })
    {
        auto& handler = handlerOf (*b.button);
        EXPECT_EQ (handler.getTitle(), b.title);
        EXPECT_TRUE (handler.getRole() == juce::AccessibilityRole::button || handler.getRole() == juce::AccessibilityRole::toggleButton) << b.title;
    }
}

TEST_F (EditorAccessibility, StatusAndMeterReadoutsAreTextsThatFollowTheWindow)
{
    editor->runTimerTick();
    const auto valueOf = [] (juce::AccessibilityHandler& handler)
    {
        auto* value = handler.getValueInterface();
        return value != nullptr && value->isReadOnly() ? value->getCurrentValueAsString() : juce::String ("(no read-only value)");
    };
    auto& status = handlerOf (*editor->getStatusText());
    EXPECT_EQ (status.getRole(), juce::AccessibilityRole::staticText);
    EXPECT_EQ (status.getTitle(), "READY TO ANALYZE");
    EXPECT_FALSE (valueOf (status).isEmpty());

    auto& integrated = handlerOf (*editor->getMeterText (1));
    EXPECT_EQ (integrated.getRole(), juce::AccessibilityRole::staticText);
    EXPECT_EQ (integrated.getTitle(), "Output integrated loudness");
    EXPECT_EQ (valueOf (integrated), "no reading");

    // Listening and a second of audio: the status and the read-outs say so on the next tick.
    prepareAndProcessBlock();
    ASSERT_TRUE (processor->requestAnalysis());
    for (int b = 0; b < 94; ++b)
        prepareAndProcessBlock();
    editor->runTimerTick();
    ASSERT_EQ (processor->getAnalysisState(), (int) AnalysisState::listening);
    EXPECT_NE (status.getTitle(), "READY TO ANALYZE");
    EXPECT_TRUE (valueOf (integrated).endsWith (" LUFS")) << valueOf (integrated);
    EXPECT_TRUE (valueOf (handlerOf (*editor->getMeterText (3))).endsWith (" dB"));
    processor->cancelAnalysis();
}

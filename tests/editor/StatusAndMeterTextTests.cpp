#include "analysis/AnalysisTypes.h"
#include "editor/AccessibleText.h"
#include "editor/AnalysisStatusText.h"
#include "editor/MeterReadouts.h"

#include <gtest/gtest.h>

using namespace quorvel;

TEST (StatusText, EveryStateHasItsWords)
{
    struct Case
    {
        int state;
        float progress;
        bool analysed;
        const char* title;
        const char* subtitle;
    };
    const Case cases[] = {
        { 0, 0.0f, false, "READY TO ANALYZE", "Play a representative section, then press Analyze." },
        { 0, 0.0f, true, "SAVED MASTER LOADED", "Your analysis calibration and controls have been restored." },
        { 1, 0.0f, false, "LISTENING  0%", "Keep playing  /  0.0 of 20 seconds" },
        { 1, 0.42f, false, "LISTENING  42%", "Keep playing  /  8.4 of 20 seconds" },
        { 1, 0.999f, true, "LISTENING  99%", "Keep playing  /  20.0 of 20 seconds" },
        { 2, 1.0f, false, "BUILDING YOUR MASTER", "Balancing tone, dynamics and loudness..." },
        { 3, 1.0f, true, "MASTER READY  /  MAKE IT YOURS", "Adjust to taste. Analyze again after substantial mix changes." },
        { 4, 1.0f, false, "NOT ENOUGH MUSIC", "Play at least a few seconds of audible music, then try again." },
        { 5, 0.3f, true, "ANALYSIS CANCELLED", "Your existing settings have been kept." },
        { 6, 1.0f, false, "ANALYSIS UNAVAILABLE", "Try again, or use the controls manually." },
        { 17, 0.5f, true, "READY TO ANALYZE", "Play a representative section, then press Analyze." },
        { -1, 0.5f, true, "READY TO ANALYZE", "Play a representative section, then press Analyze." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.state) + " " + juce::String (c.progress) + (c.analysed ? " analysed" : ""));
        const auto text = AnalysisStatusText::describe (c.state, c.progress, c.analysed);
        EXPECT_EQ (text.title, c.title);
        EXPECT_EQ (text.subtitle, c.subtitle);
    }

    for (int s = 0; s <= 6; ++s)
        EXPECT_EQ (AnalysisStatusText::isBusy (s), s == 1 || s == 2) << s;
}

TEST (MeterReadouts, FormattingColoursAndBars)
{
    struct Case
    {
        float value;
        const char* text;
    };
    for (const auto& c : { Case { -100.0f, "--" }, Case { -90.01f, "--" }, Case { -90.0f, "-90.0" }, Case { -14.04f, "-14.0" }, Case { 0.0f, "0.0" },
                           Case { -0.0f, "0.0" }, Case { -0.04f, "0.0" }, Case { -0.05f, "-0.1" }, Case { 1.26f, "1.3" } })
        EXPECT_EQ (MeterReadouts::formatValue (c.value), c.text) << c.value;

    EXPECT_EQ (MeterReadouts::formatPeak (-100.0f), "-- dB");
    EXPECT_EQ (MeterReadouts::formatPeak (-0.1f), "-0.1 dB");
    EXPECT_EQ (MeterReadouts::formatPeak (-0.04f), "0.0 dB");

    EXPECT_TRUE (MeterReadouts::truePeakIsOver (0.0f));
    EXPECT_FALSE (MeterReadouts::truePeakIsOver (-0.05f));

    EXPECT_TRUE (MeterReadouts::peakBarIsHot (-0.1f));
    EXPECT_FALSE (MeterReadouts::peakBarIsHot (-0.11f));
    EXPECT_FLOAT_EQ (MeterReadouts::peakBarFraction (-0.1f), 59.9f / 60.0f);
    EXPECT_FLOAT_EQ (MeterReadouts::peakBarFraction (-100.0f), 0.0f);
    EXPECT_FLOAT_EQ (MeterReadouts::peakBarFraction (3.0f), 1.0f);

    // Held peaks jump up at once and fall 1.2 dB a tick.
    float held = -100.0f;
    held = MeterReadouts::holdPeak (held, -6.0f);
    EXPECT_FLOAT_EQ (held, -6.0f);
    for (int tick = 0; tick < 5; ++tick)
        held = MeterReadouts::holdPeak (held, -40.0f);
    EXPECT_NEAR (held, -12.0f, 1.0e-4f);

    EXPECT_FLOAT_EQ (MeterReadouts::gainReduction (2.0f, 3.5f), 3.5f);
}

TEST (AccessibleText, TitleChangesAreToldAtOnceAndValueChangesAtMostOnceASecond)
{
    AccessibleText text;
    text.setText ("LISTENING", "Keep playing", 0.0);
    EXPECT_EQ (text.getTitle(), "LISTENING");
    EXPECT_EQ (text.getValueText(), "Keep playing");
    EXPECT_EQ (text.getNotificationCount(), 1);

    // A reading that moves every 33 ms tick: the value follows at once, screen readers hear of it
    // once a second, and the last change is told within the second even when nothing follows it.
    double now = 0.0;
    for (int tick = 1; tick <= 60; ++tick)
    {
        now = 33.3 * tick;
        text.setText ("LISTENING", "reading " + juce::String (tick), now);
        EXPECT_EQ (text.getValueText(), "reading " + juce::String (tick));
    }
    EXPECT_EQ (text.getNotificationCount(), 2); // at 1.0 s (the one at 2.0 s is still due)
    now += 1000.0;
    text.setText ("LISTENING", "reading 60", now);
    EXPECT_EQ (text.getNotificationCount(), 3);
    text.setText ("LISTENING", "reading 60", now + 5000.0); // nothing new: nothing told
    EXPECT_EQ (text.getNotificationCount(), 3);

    // A new title is told at once, whatever the value did.
    text.setText ("MASTER READY", "reading 60", now + 5010.0);
    EXPECT_EQ (text.getNotificationCount(), 4);
}

#include "shell/GuardedParameters.h"
#include "shell/ParameterIds.h"
#include "shell/QuorvelProcessor.h"

#include <gtest/gtest.h>

#include <memory>

using namespace quorvel;

namespace
{
struct ExpectedParameter
{
    const char* id;
    const char* name;
    float minimum, maximum, step, defaultValue;
    const char* defaultText;
};

// The host's view of every parameter, in host-index order.
const ExpectedParameter expectedParameters[] = {
    { "input", "Input trim", -18.0f, 18.0f, 0.1f, 0.0f, "0.0" },
    { "amount", "Mastering amount", 0.0f, 100.0f, 0.1f, 100.0f, "100.0" },
    { "dynamics", "Dynamics", 0.0f, 100.0f, 0.1f, 25.0f, "25.0" },
    { "width", "Stereo width", 0.0f, 150.0f, 0.1f, 100.0f, "100.0" },
    { "target", "Target loudness", -20.0f, -6.0f, 0.1f, -14.0f, "-14.0" },
    { "ceiling", "Output ceiling", -6.0f, 0.0f, 0.1f, -1.0f, "-1.0" },
    { "bass", "Bass", -6.0f, 6.0f, 0.1f, 0.0f, "0.0" },
    { "mids", "Mids", -6.0f, 6.0f, 0.1f, 0.0f, "0.0" },
    { "treble", "Treble", -6.0f, 6.0f, 0.1f, 0.0f, "0.0" },
    { "presence", "Presence", -6.0f, 6.0f, 0.1f, 0.0f, "0.0" },
    { "deess", "De-esser", 0.0f, 100.0f, 0.1f, 0.0f, "0.0" },
    { "highpass", "High pass", 20.0f, 80.0f, 1.0f, 20.0f, "20" },
    { "style", "Character", 0.0f, 2.0f, 1.0f, 1.0f, "Balanced" },
    { "match", "Gain match", 0.0f, 1.0f, 1.0f, 0.0f, "Off" },
    { "bypass", "Bypass", 0.0f, 1.0f, 1.0f, 0.0f, "Off" },
};

class ParameterTest : public ::testing::Test
{
protected:
    std::unique_ptr<QuorvelProcessor> processor = std::make_unique<QuorvelProcessor>();

    juce::RangedAudioParameter& param (const char* id)
    {
        auto* p = processor->getParameterTree().getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    void setNormalised (const char* id, float normalised) { param (id).setValueNotifyingHost (normalised); }
};
} // namespace

TEST_F (ParameterTest, HostSeesFifteenParametersInOrderWithNamesRangesStepsAndDefaults)
{
    const auto& hostParams = processor->getParameters();
    ASSERT_EQ (hostParams.size(), 15);

    for (int i = 0; i < 15; ++i)
    {
        const auto& e = expectedParameters[i];
        SCOPED_TRACE (e.id);
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (hostParams[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), e.id);
        EXPECT_EQ (p->getParameterIndex(), i);
        EXPECT_EQ (p->getName (100), e.name);
        EXPECT_EQ (p->getLabel(), "");
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_FALSE (p->isOrientationInverted());
        EXPECT_EQ (p->getCategory(), juce::AudioProcessorParameter::genericParameter);

        const auto& range = p->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, e.minimum);
        EXPECT_FLOAT_EQ (range.end, e.maximum);
        EXPECT_FLOAT_EQ (range.interval, e.step);
        EXPECT_FLOAT_EQ (range.skew, 1.0f);
        EXPECT_FALSE (range.symmetricSkew);

        EXPECT_FLOAT_EQ (range.convertFrom0to1 (p->getDefaultValue()), e.defaultValue);
        EXPECT_EQ (p->getCurrentValueAsText(), e.defaultText);
    }
}

TEST_F (ParameterTest, IdTableMatchesTheLayout)
{
    EXPECT_EQ (numParameters, 15);
    for (const auto& definition : floatParameterDefinitions)
        EXPECT_EQ (findFloatParameterDefinition (definition.id), &definition);
    EXPECT_EQ (findFloatParameterDefinition (ParamIds::style), nullptr);
    EXPECT_EQ (findFloatParameterDefinition ("nonsense"), nullptr);
}

TEST_F (ParameterTest, NewPluginSnapshotIsTheDefaultRecord)
{
    const auto s = processor->snapshotSettings();
    const SettingsSnapshot d;
    const float expectedFloats[] = { 0, 100, 25, 100, -14, -1, 0, 0, 0, 0, 0, 20, -18 };
    const float actualFloats[] = { s.input, s.amount, s.dynamics, s.width, s.target,   s.ceiling,    s.bass,
                                   s.mids,  s.treble, s.presence, s.deess, s.highpass, s.calibration };
    const float defaultFloats[] = { d.input, d.amount, d.dynamics, d.width, d.target,   d.ceiling,    d.bass,
                                    d.mids,  d.treble, d.presence, d.deess, d.highpass, d.calibration };

    for (int i = 0; i < 13; ++i)
    {
        EXPECT_FLOAT_EQ (actualFloats[i], expectedFloats[i]) << i;
        EXPECT_FLOAT_EQ (defaultFloats[i], expectedFloats[i]) << i;
    }

    EXPECT_EQ (s.style, 1);
    EXPECT_FALSE (s.match);
    EXPECT_FALSE (s.bypass);
    EXPECT_EQ (d.style, 1);
    EXPECT_FALSE (d.match || d.bypass);
}

TEST_F (ParameterTest, NormalisedHalfMapsToTheMiddleOfEachRange)
{
    struct Case
    {
        const char* id;
        float expected;
    };
    for (const auto& c : { Case { "target", -13.0f }, Case { "width", 75.0f }, Case { "input", 0.0f }, Case { "highpass", 50.0f },
                           Case { "ceiling", -3.0f }, Case { "dynamics", 50.0f } })
    {
        setNormalised (c.id, 0.5f);
        EXPECT_FLOAT_EQ (processor->getParameterTree().getRawParameterValue (c.id)->load(), c.expected) << c.id;
    }

    const auto s = processor->snapshotSettings();
    EXPECT_FLOAT_EQ (s.target, -13.0f);
    EXPECT_FLOAT_EQ (s.width, 75.0f);
    EXPECT_FLOAT_EQ (s.highpass, 50.0f);
}

TEST_F (ParameterTest, HostValuesBetweenStepsAreSnapped)
{
    struct Case
    {
        const char* id;
        float normalised;
        float expected;
    };
    for (const auto& c : { Case { "highpass", 0.5f / 60.0f * 1.4f, 21.0f }, // 20.7 Hz -> 21 Hz
                           Case { "highpass", 0.5f / 60.0f * 0.8f, 20.0f }, // 20.4 Hz -> 20 Hz
                           Case { "target", 0.123456f, -18.3f },            // -18.2716 -> -18.3
                           Case { "width", 0.333333f, 50.0f } })
    {
        setNormalised (c.id, c.normalised);
        EXPECT_NEAR (processor->getParameterTree().getRawParameterValue (c.id)->load(), c.expected, 1.0e-4f) << c.id;
    }
}

TEST (ParameterText, AZeroNeverReadsAsNegative)
{
    // A value just below zero (a range whose snapping lands there, a value typed or sent between
    // steps) reads "0.0", never "-0.0"; the decimals are the framework's for the step.
    EXPECT_EQ (GuardedFloatParameter::decimalsForStep (0.1f), 1);
    EXPECT_EQ (GuardedFloatParameter::decimalsForStep (1.0f), 0);
    EXPECT_EQ (GuardedFloatParameter::decimalsForStep (0.25f), 2);
    EXPECT_EQ (GuardedFloatParameter::decimalsForStep (0.0f), 7);

    struct Case
    {
        float value;
        int decimals, length;
        const char* text;
    };
    for (const auto& c : { Case { -0.0f, 1, 0, "0.0" }, Case { -1.0e-6f, 1, 0, "0.0" }, Case { -0.04f, 1, 0, "0.0" }, Case { -0.0f, 0, 0, "0" },
                           Case { -0.06f, 1, 0, "-0.1" }, Case { -0.04f, 1, 3, "0.0" }, Case { -0.04f, 1, 2, "0." }, Case { -0.06f, 1, 2, "-0" },
                           Case { -12.34f, 1, 0, "-12.3" }, Case { 0.04f, 1, 0, "0.0" }, Case { -0.004f, 2, 0, "0.00" } })
        EXPECT_EQ (GuardedFloatParameter::textForValue (c.value, c.decimals, c.length), c.text)
            << c.value << " with " << c.decimals << " decimals, length " << c.length;

    // The parameters use it: a host reads the same text.
    QuorvelProcessor processor;
    EXPECT_EQ (processor.getParameterTree().getParameter ("bass")->getText (0.5f, 0), "0.0");
    EXPECT_EQ (processor.getParameterTree().getParameter ("highpass")->getText (0.0f, 0), "20");
}

TEST_F (ParameterTest, CharacterChoicesAndIndexInSnapshot)
{
    auto* style = dynamic_cast<juce::AudioParameterChoice*> (&param ("style"));
    ASSERT_NE (style, nullptr);
    EXPECT_EQ (style->choices, juce::StringArray ({ "Warm", "Balanced", "Open" }));

    const char* names[] = { "Warm", "Balanced", "Open" };
    for (int index = 0; index < 3; ++index)
    {
        style->setValueNotifyingHost (style->convertTo0to1 (static_cast<float> (index)));
        EXPECT_EQ (processor->snapshotSettings().style, index);
        EXPECT_EQ (style->getCurrentValueAsText(), names[index]);
    }
}

TEST_F (ParameterTest, SwitchesReadTrueOnlyAboveHalf)
{
    // The snapshot compares the raw value strictly against 0.5; the switches normally hold 0 or 1.
    auto* matchRaw = processor->getParameterTree().getRawParameterValue ("match");
    auto* bypassRaw = processor->getParameterTree().getRawParameterValue ("bypass");

    struct Case
    {
        float raw;
        bool expected;
    };
    for (const auto& c : { Case { 0.0f, false }, Case { 0.5f, false }, Case { 0.5001f, true }, Case { 1.0f, true } })
    {
        matchRaw->store (c.raw);
        bypassRaw->store (c.raw);
        const auto s = processor->snapshotSettings();
        EXPECT_EQ (s.match, c.expected) << c.raw;
        EXPECT_EQ (s.bypass, c.expected) << c.raw;
    }

    setNormalised ("bypass", 1.0f);
    EXPECT_EQ (param ("bypass").getCurrentValueAsText(), "On");
    EXPECT_EQ (processor->getBypassParameter(), &param ("bypass"));
}

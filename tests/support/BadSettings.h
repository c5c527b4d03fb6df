#pragma once

#include "support/TestSignals.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorvel::test
{
/** A setting that a value which is not a number once made silent for good, with a good value to
    set afterwards (away from its default). */
struct GuardedSetting
{
    const char* id;
    int hostIndex;
    float minimum, maximum;
    float good;
    float start = std::numeric_limits<float>::quiet_NaN(); // given to both instances first, unless NaN
};

inline const GuardedSetting guardedSettings[] = {
    { "bass", 6, -6.0f, 6.0f, 2.5f },
    { "highpass", 11, 20.0f, 80.0f, 40.0f },
    { "dynamics", 2, 0.0f, 100.0f, 60.0f },
    { "ceiling", 5, -6.0f, 0.0f, -2.0f },
    { "target", 4, -20.0f, -6.0f, -12.0f },
    { "input", 0, -18.0f, 18.0f, 3.0f },
    { "style", 12, 0.0f, 2.0f, 2.0f },
    // The switches start on, so that keeping the earlier value differs from reading off.
    { "match", 13, 0.0f, 1.0f, 0.0f, 1.0f },
    { "bypass", 14, 0.0f, 1.0f, 0.0f, 1.0f },
};

/** A bad value as typed or saved (`text`) and as a number (`value`, sent by a host as it is). */
struct BadValue
{
    const char* text;
    float value;
};

inline const BadValue badValues[] = {
    { "nan", std::numeric_limits<float>::quiet_NaN() },
    { "inf", std::numeric_limits<float>::infinity() },
    { "-inf", -std::numeric_limits<float>::infinity() },
    { "1e30", 1.0e30f },
};

/** What a setting reads after a bad value: one that is not a number leaves it where it was, the
    others land on the nearest end of its range. */
inline float expectedAfterBadValue (const GuardedSetting& setting, float bad, float before)
{
    if (std::isnan (bad))
        return before;
    return bad > 0.0f ? setting.maximum : setting.minimum;
}

/** Plays the same music through two instances in step: `disturbed`, which is given a bad value and
    then a good one, and `clean`, which is only given the good one. Both must be prepared at 48 kHz
    with 512-sample blocks. */
class RecoveryComparison
{
public:
    RecoveryComparison (juce::AudioProcessor& disturbedInstance, juce::AudioProcessor& cleanInstance)
        : disturbed (disturbedInstance),
          clean (cleanInstance),
          music (makeMusic (48000 * 3, 48000.0))
    {
    }

    /** Plays `seconds` more of the music through both and returns the level difference of that
        stretch in dB (disturbed minus clean); fails the test on a sample that is not finite. */
    double play (double seconds)
    {
        const int samples = static_cast<int> (seconds * 48000.0);
        double power[2] = { 0.0, 0.0 };
        juce::AudioProcessor* instances[2] = { &disturbed, &clean };
        juce::MidiBuffer midi;

        for (int done = 0; done < samples; done += 512)
        {
            for (int which = 0; which < 2; ++which)
            {
                juce::AudioBuffer<float> block (2, 512);
                for (int ch = 0; ch < 2; ++ch)
                    for (int k = 0; k < 512; ++k)
                        block.setSample (ch, k, music.getSample (ch, (position + done + k) % music.getNumSamples()));

                instances[which]->processBlock (block, midi);

                for (int ch = 0; ch < 2; ++ch)
                    for (int k = 0; k < 512; ++k)
                    {
                        const float y = block.getSample (ch, k);
                        if (! std::isfinite (y))
                        {
                            ADD_FAILURE() << (which == 0 ? "disturbed" : "clean") << " instance put out " << y;
                            return 1000.0;
                        }
                        power[which] += static_cast<double> (y) * y;
                    }
            }
        }

        position += samples;
        return 10.0 * std::log10 ((power[0] + 1.0e-20) / (power[1] + 1.0e-20));
    }

private:
    juce::AudioProcessor& disturbed;
    juce::AudioProcessor& clean;
    juce::AudioBuffer<float> music;
    int position = 0;
};

/** The whole check for one setting and one bad value. `applyBad` gives the disturbed instance the
    bad value and `apply` gives an instance a real-world value (the setting's start value, then the
    good one); `read` reads an instance's setting. */
template <typename ApplyBad, typename Apply, typename Read>
void expectRecoveryFromBadValue (juce::AudioProcessor& disturbed, juce::AudioProcessor& clean, const GuardedSetting& setting, const BadValue& bad,
                                 ApplyBad&& applyBad, Apply&& apply, Read&& read)
{
    SCOPED_TRACE (juce::String (setting.id) + " = " + bad.text);
    const auto applyGood = [&] (juce::AudioProcessor& p) { apply (p, setting.good); };
    if (! std::isnan (setting.start))
    {
        apply (disturbed, setting.start);
        apply (clean, setting.start);
    }
    RecoveryComparison comparison (disturbed, clean);
    comparison.play (0.5);

    const float before = read (disturbed);
    applyBad (disturbed);
    comparison.play (0.1);
    const float after = read (disturbed);
    EXPECT_TRUE (std::isfinite (after));
    EXPECT_NEAR (after, expectedAfterBadValue (setting, bad.value, before), 1.0e-4f);

    applyGood (disturbed);
    applyGood (clean);
    comparison.play (0.5);
    EXPECT_NEAR (read (disturbed), setting.good, 1.0e-4f);
    EXPECT_NEAR (comparison.play (1.0), 0.0, 1.0);
}
} // namespace quorvel::test

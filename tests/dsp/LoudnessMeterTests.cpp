// The plug-in's own loudness meter against libebur128, the reference it must equal.

#include "dsp/LoudnessMeter.h"
#include "support/AllocationCounter.h"
#include "support/TestSignals.h"

#include <ebur128.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

using namespace quorvel;

namespace
{
constexpr double pi = 3.14159265358979323846;

/** A few seconds that behave like a mix for a meter: a bass line, chords, noisy percussion with
    transients, sections 20 dB apart (so the relative gate has work) and a near-silent gap. */
juce::AudioBuffer<float> musicLike (int channels, double rate, double seconds, unsigned seed)
{
    std::mt19937 rng (seed);
    std::normal_distribution<double> noise (0.0, 1.0);
    const int samples = static_cast<int> (seconds * rate);
    juce::AudioBuffer<float> buffer (channels, samples);
    double coloured[2] = { 0.0, 0.0 };

    for (int i = 0; i < samples; ++i)
    {
        const double t = i / rate;
        const double section = std::fmod (t, 2.0) < 1.2 ? 1.0 : 0.1;
        const double gap = t > 0.55 * seconds && t < 0.6 * seconds ? 1.0e-4 : 1.0;
        const double beat = std::exp (-18.0 * std::fmod (t, 0.25));
        for (int ch = 0; ch < channels; ++ch)
        {
            coloured[ch] = 0.97 * coloured[ch] + 0.03 * noise (rng);
            const double tonal = 0.3 * std::sin (2.0 * pi * 55.0 * t) + 0.12 * std::sin (2.0 * pi * (440.0 + 3.0 * ch) * t)
                + 0.08 * std::sin (2.0 * pi * 659.3 * t + ch);
            const double hits = beat * (0.6 * coloured[ch] * 8.0 + 0.2 * noise (rng));
            buffer.setSample (ch, i, static_cast<float> (section * gap * (tonal + hits)));
        }
    }
    return buffer;
}

/** A libebur128 meter with a chosen mode, fed planar buffers. */
class ReferenceMeter
{
public:
    ReferenceMeter (int channels, double rate, int mode)
        : numChannels (channels),
          rate (rate),
          mode (mode)
    {
        restart();
    }

    void restart() { state.reset (ebur128_init ((unsigned) numChannels, (unsigned long) (rate + 0.5), mode)); }

    void add (const juce::AudioBuffer<float>& buffer, int start, int n)
    {
        frames.resize ((size_t) (n * numChannels));
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < numChannels; ++ch)
                frames[(size_t) (i * numChannels + ch)] = buffer.getSample (ch, start + i);
        ebur128_add_frames_float (state.get(), frames.data(), (size_t) n);
    }

    double lastHundredMilliseconds() const
    {
        double v = 0.0;
        ebur128_loudness_window (state.get(), 100, &v);
        return v;
    }
    double momentary() const
    {
        double v = 0.0;
        ebur128_loudness_momentary (state.get(), &v);
        return v;
    }
    double integrated() const
    {
        double v = 0.0;
        ebur128_loudness_global (state.get(), &v);
        return v;
    }
    double truePeak (int ch) const
    {
        double v = 0.0;
        ebur128_true_peak (state.get(), (unsigned) ch, &v);
        return v;
    }
    double samplePeak (int ch) const
    {
        double v = 0.0;
        ebur128_sample_peak (state.get(), (unsigned) ch, &v);
        return v;
    }

private:
    struct Deleter
    {
        void operator() (ebur128_state* s) const { ebur128_destroy (&s); }
    };
    std::unique_ptr<ebur128_state, Deleter> state;
    int numChannels;
    double rate;
    int mode;
    std::vector<float> frames;
};

constexpr int referenceMode = EBUR128_MODE_M | EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM | EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_TRUE_PEAK;
// What the plug-in measured with before: the same plus short-term loudness, which keeps 3 s of history.
constexpr int shortTermMode = referenceMode | EBUR128_MODE_S;

void feed (LoudnessMeter& meter, const juce::AudioBuffer<float>& buffer, int start, int n)
{
    const float* channels[2] = { buffer.getReadPointer (0, start), buffer.getReadPointer (buffer.getNumChannels() - 1, start) };
    meter.addFrames (channels, n);
}
} // namespace

TEST (LoudnessMeter, ReadingsEqualTheReferenceLibraryBitForBit)
{
    struct Case
    {
        double rate;
        int channels;
    };
    const Case cases[] = { { 8000.0, 1 },  { 44100.0, 2 }, { 48000.0, 2 },  { 48000.0, 1 },
                           { 88200.0, 2 }, { 96000.0, 2 }, { 192000.0, 2 }, { 384000.0, 1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, " + juce::String (c.channels) + " channel(s)");
        const double seconds = c.rate > 100000.0 ? 2.5 : 6.0;
        const auto signal = musicLike (c.channels, c.rate, seconds, (unsigned) c.rate);

        LoudnessMeter meter;
        meter.prepare (c.channels, c.rate, true);
        ReferenceMeter reference (c.channels, c.rate, referenceMode);
        ReferenceMeter before (c.channels, c.rate, shortTermMode);

        std::mt19937 rng (3);
        std::uniform_int_distribution<int> chunk (1, 4096);
        const int resetAt = signal.getNumSamples() * 2 / 3;
        bool wasReset = false;
        int comparisons = 0;

        for (int start = 0; start < signal.getNumSamples();)
        {
            int n = std::min (chunk (rng), signal.getNumSamples() - start);
            if (! wasReset && start < resetAt && start + n > resetAt)
                n = resetAt - start;

            feed (meter, signal, start, n);
            reference.add (signal, start, n);
            before.add (signal, start, n);
            start += n;

            if (start == resetAt)
            {
                meter.reset();
                reference.restart();
                before.restart();
                wasReset = true;
            }

            // The momentary reading adds 100 ms sums: the library's within rounding.
            if (std::isfinite (reference.momentary()))
                ASSERT_NEAR (meter.getMomentaryLoudness(), reference.momentary(), 1.0e-9) << "at sample " << start;
            else
                ASSERT_EQ (meter.getMomentaryLoudness(), reference.momentary()) << "at sample " << start;
            ASSERT_EQ (meter.getIntegratedLoudness(), reference.integrated()) << "at sample " << start;
            for (int ch = 0; ch < c.channels; ++ch)
            {
                ASSERT_EQ (meter.getTruePeak (ch), reference.truePeak (ch)) << "at sample " << start;
                ASSERT_EQ (meter.getSamplePeak (ch), reference.samplePeak (ch)) << "at sample " << start;
            }

            // Leaving out the short-term window changes the order of a few additions at most.
            if (std::isfinite (before.momentary()))
                ASSERT_NEAR (meter.getMomentaryLoudness(), before.momentary(), 1.0e-9);
            if (std::isfinite (before.integrated()))
                ASSERT_NEAR (meter.getIntegratedLoudness(), before.integrated(), 1.0e-9);
            ++comparisons;
        }

        EXPECT_TRUE (wasReset);
        EXPECT_TRUE (std::isfinite (meter.getIntegratedLoudness()));
        EXPECT_GT (comparisons, 10);
    }
}

// A level that rises all the time renews the true peak every few frames, by a hair: every frame
// whose interpolated values come near the peak held must still be summed exactly.
TEST (LoudnessMeter, ATruePeakThatKeepsRisingIsReadToTheBit)
{
    struct Case
    {
        double rate;
        int channels;
    };
    for (const auto& c : { Case { 48000.0, 2 }, Case { 44100.0, 1 }, Case { 96000.0, 2 } })
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, " + juce::String (c.channels) + " channel(s)");
        // Music rising by 12 dB, and a 3 kHz tone rising by a part in ten million a cycle.
        auto signal = musicLike (c.channels, c.rate, 3.0, 11u);
        const int length = signal.getNumSamples();
        signal.setSize (c.channels, 2 * length, true);
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < length; ++i)
            {
                signal.setSample (ch, i, signal.getSample (ch, i) * (float) std::pow (10.0, -1.6 + 0.6 * i / length));
                const double phase = 2.0 * 3.14159265358979323846 * 3000.0 * i / c.rate + 0.3 + 1.1 * ch;
                signal.setSample (ch, length + i, (float) (0.5 * (1.0 + 1.0e-8 * i) * std::sin (phase)));
            }

        LoudnessMeter meter;
        meter.prepare (c.channels, c.rate, true);
        ReferenceMeter reference (c.channels, c.rate, referenceMode);
        for (int start = 0; start < 2 * length; start += 37)
        {
            const int n = std::min (37, 2 * length - start);
            feed (meter, signal, start, n);
            reference.add (signal, start, n);
            for (int ch = 0; ch < c.channels; ++ch)
                ASSERT_EQ (meter.getTruePeak (ch), reference.truePeak (ch)) << "at sample " << start;
        }
    }
}

// The 100 ms steps the tool reads for its short-term loudness and loudness range, at the end of
// every step (and between steps), as the library reads its last 100 ms.
TEST (LoudnessMeter, EachHundredMillisecondStepEqualsTheReferenceLibrary)
{
    for (const int channels : { 1, 2 })
    {
        SCOPED_TRACE (channels);
        constexpr double rate = 44100.0;
        const int step = 4410;
        const auto signal = musicLike (channels, rate, 3.0, 7u);
        LoudnessMeter meter;
        meter.prepare (channels, rate, false);
        ReferenceMeter reference (channels, rate, EBUR128_MODE_M);

        std::mt19937 rng (11);
        std::uniform_int_distribution<int> chunk (1, 3000);
        int stepsEnded = 0;
        for (int start = 0; start < signal.getNumSamples();)
        {
            // Every other chunk ends on a step's end.
            int n = std::min (chunk (rng), signal.getNumSamples() - start);
            if (rng() % 2 == 0)
                n = std::min (n, step - start % step);
            feed (meter, signal, start, n);
            reference.add (signal, start, n);
            start += n;
            stepsEnded += start % step == 0 ? 1 : 0;
            ASSERT_EQ (energyToLoudness (meter.getEnergyOfLast100ms()), reference.lastHundredMilliseconds()) << "at sample " << start;
        }
        EXPECT_GT (stepsEnded, 10);
    }
}

TEST (LoudnessMeter, TruePeaksOfInterSampleTestSignals)
{
    // Sines whose samples miss their crests, a lone full-scale sample and a hard-clipped square:
    // the reading equals the library's, and for the sines it is within the tolerance the loudness
    // standard's test signals allow (+0.2 / -0.4 dB) of the waveform's real peak.
    struct Case
    {
        const char* name;
        double rate;
        double frequency;
        double phase;
        double peakDb;
        bool analytic;
    };
    const Case cases[] = {
        { "quarter-rate sine, 45 degrees", 48000.0, 12000.0, pi / 4.0, 0.0, true },
        { "quarter-rate sine at 44.1 kHz", 44100.0, 11025.0, pi / 4.0, -6.0, true },
        { "sixth-rate sine, 30 degrees", 48000.0, 8000.0, pi / 6.0, -3.0, true },
        { "near-Nyquist sine at 96 kHz", 96000.0, 19997.0, 0.3, -1.0, true },
        { "1 kHz sine", 48000.0, 1000.0, 0.0, -20.0, true },
        { "lone full-scale sample", 48000.0, 0.0, 0.0, 0.0, false },
        { "clipped square", 48000.0, 3000.0, 0.0, 0.0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int samples = static_cast<int> (c.rate);
        const double amplitude = std::pow (10.0, c.peakDb / 20.0);
        const auto signal = test::makeSignal (2, samples,
                                              [&] (int, int i)
                                              {
                                                  if (c.frequency == 0.0)
                                                      return i == samples / 2 ? 1.0f : 0.0f;
                                                  const double s = std::sin (2.0 * pi * c.frequency * i / c.rate + c.phase);
                                                  if (! c.analytic)
                                                      return static_cast<float> (juce::jlimit (-0.5, 0.5, 4.0 * s));
                                                  return static_cast<float> (amplitude * s);
                                              });

        LoudnessMeter meter;
        meter.prepare (2, c.rate, true);
        feed (meter, signal, 0, samples);
        ReferenceMeter reference (2, c.rate, referenceMode);
        reference.add (signal, 0, samples);

        const double readingDb = 20.0 * std::log10 (meter.getTruePeak (0));
        EXPECT_NEAR (readingDb, 20.0 * std::log10 (reference.truePeak (0)), 0.01);
        EXPECT_EQ (meter.getTruePeak (0), reference.truePeak (0));
        if (c.analytic)
        {
            EXPECT_LE (readingDb, c.peakDb + 0.2);
            EXPECT_GE (readingDb, c.peakDb - 0.4);
        }
    }
}

TEST (LoudnessMeter, ResetRestartsInPlaceWithoutAllocating)
{
    const auto first = musicLike (2, 48000.0, 3.0, 11);
    const auto second = musicLike (2, 48000.0, 3.0, 12);

    LoudnessMeter used, fresh;
    used.prepare (2, 48000.0, true);
    fresh.prepare (2, 48000.0, true);
    feed (used, first, 0, first.getNumSamples());

    {
        test::ScopedAllocationCounter counter;
        used.reset();
        for (int start = 0; start < second.getNumSamples(); start += 480)
        {
            feed (used, second, start, 480);
            used.getMomentaryLoudness();
            used.getIntegratedLoudness();
            used.getTruePeak (1);
        }
        EXPECT_EQ (counter.allocations(), 0u);
    }

    feed (fresh, second, 0, second.getNumSamples());
    EXPECT_EQ (used.getMomentaryLoudness(), fresh.getMomentaryLoudness());
    EXPECT_EQ (used.getIntegratedLoudness(), fresh.getIntegratedLoudness());
    EXPECT_EQ (used.getTruePeak (0), fresh.getTruePeak (0));
    EXPECT_EQ (used.getTruePeak (1), fresh.getTruePeak (1));
}

TEST (LoudnessMeter, SilenceAndAnUnpreparedMeterReadNothing)
{
    LoudnessMeter unprepared;
    const float zero = 0.0f;
    const float* channels[] = { &zero, &zero };
    unprepared.addFrames (channels, 1);
    EXPECT_EQ (unprepared.getMomentaryLoudness(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ (unprepared.getIntegratedLoudness(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ (unprepared.getTruePeak (0), 0.0);

    LoudnessMeter meter;
    meter.prepare (2, 48000.0, false);
    juce::AudioBuffer<float> silence (2, 48000);
    silence.clear();
    feed (meter, silence, 0, silence.getNumSamples());
    EXPECT_EQ (meter.getMomentaryLoudness(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ (meter.getIntegratedLoudness(), -std::numeric_limits<double>::infinity());
}

TEST (LoudnessMeter, TwoMetersFedSideBySideReadAsEachFedAlone)
{
    // Meters out of step with each other (one restarted part-way, one mono), fed in chunks of all
    // sizes: side by side, every reading is the one the meter gives on its own.
    const auto stereo = musicLike (2, 48000.0, 5.0, 11);
    const auto mono = musicLike (1, 48000.0, 5.0, 12);
    LoudnessMeter a, b, aAlone, bAlone;
    a.prepare (2, 48000.0, true);
    aAlone.prepare (2, 48000.0, true);
    b.prepare (1, 48000.0, false);
    bAlone.prepare (1, 48000.0, false);

    std::mt19937 rng (5);
    std::uniform_int_distribution<int> chunk (1, 3000);
    bool restarted = false;
    for (int start = 0; start < stereo.getNumSamples();)
    {
        const int n = std::min (chunk (rng), stereo.getNumSamples() - start);
        const float* s[2] = { stereo.getReadPointer (0, start), stereo.getReadPointer (1, start) };
        const float* m[1] = { mono.getReadPointer (0, start) };
        LoudnessMeter::addFramesSideBySide (a, s, b, m, n);
        aAlone.addFrames (s, n);
        bAlone.addFrames (m, n);
        start += n;
        if (! restarted && start > 70000)
        {
            b.reset();
            bAlone.reset();
            restarted = true;
        }

        ASSERT_EQ (a.getMomentaryLoudness(), aAlone.getMomentaryLoudness()) << start;
        ASSERT_EQ (a.getIntegratedLoudness(), aAlone.getIntegratedLoudness()) << start;
        ASSERT_EQ (a.getTruePeak (0), aAlone.getTruePeak (0)) << start;
        ASSERT_EQ (a.getTruePeak (1), aAlone.getTruePeak (1)) << start;
        ASSERT_EQ (b.getMomentaryLoudness(), bAlone.getMomentaryLoudness()) << start;
        ASSERT_EQ (b.getIntegratedLoudness(), bAlone.getIntegratedLoudness()) << start;
        ASSERT_EQ (b.getEnergyOfLast100ms(), bAlone.getEnergyOfLast100ms()) << start;
    }
}

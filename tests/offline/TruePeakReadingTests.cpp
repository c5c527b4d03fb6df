// The two true-peak readings quorvel-master takes of every pass: the BS.1770 one (as libebur128
// and the plug-in's own meter read it) and the finer 16x reference. Both evaluate only the points
// a bound says could beat the largest value so far; they must read what evaluating every point
// reads, to the bit, on the signals that are hardest for the bound. The 16x reading must also
// read the true peak of sines whose peak is known exactly, wherever it falls between samples.

#include "offline/InterpolatedPeak.h"
#include "support/MusicFixtures.h"
#include "offline/OfflineRenderer.h"
#include "offline/ReferenceTruePeak.h"

#include "dsp/LoudnessMeter.h"
#include "shell/ParameterIds.h"
#include "shell/SavedSettings.h"

#include <ebur128.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <random>

namespace
{
using quorvel::offline::Bs1770TruePeakMeter;
using quorvel::offline::ReferenceTruePeakMeter;

constexpr double pi = 3.14159265358979323846;

struct Signal
{
    const char* name;
    std::function<juce::AudioBuffer<float> (double rate, int channels)> make;
};

juce::AudioBuffer<float> generate (double rate, int channels, double seconds, const std::function<float (int ch, int i, double t)>& f)
{
    juce::AudioBuffer<float> audio (channels, (int) (seconds * rate));
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (ch, i, f (ch, i, i / rate));
    return audio;
}

// A short master of the dense fixture through the plug-in itself: limited as the tool's passes are.
juce::AudioBuffer<float> limitedMaster (double rate, int channels)
{
    quorvel::SavedSettings settings;
    settings.setByGesture (quorvel::ParamIds::ceiling, -1.0f);
    settings.setCalibration (-24.0f, 0.0f);
    quorvel::offline::OfflineRenderer::RenderStatistics statistics;
    return quorvel::offline::OfflineRenderer::render (settings.snapshot(), rate, quorvel::test::denseLoudMix (rate, channels, 4.0), statistics);
}

const Signal signals[] = {
    { "sine just under half the rate",
      [] (double r, int c)
      { return generate (r, c, 0.5, [r] (int ch, int, double t) { return (float) (0.9 * std::sin (2 * pi * 0.49 * r * t + ch)); }); } },
    { "sine at a quarter of the rate, between the samples",
      [] (double r, int c)
      { return generate (r, c, 0.5, [r] (int, int, double t) { return (float) (0.7 * std::sin (2 * pi * 0.25 * r * t + pi / 4)); }); } },
    { "clipped square",
      [] (double r, int c) { return generate (r, c, 0.5, [] (int, int, double t) { return std::fmod (t * 997.0, 1.0) < 0.5 ? 0.98f : -0.98f; }); } },
    { "alternating full scale",
      [] (double r, int c) { return generate (r, c, 0.2, [] (int ch, int i, double) { return (i + ch) % 2 == 0 ? 1.0f : -1.0f; }); } },
    { "lone impulses",
      [] (double r, int c)
      { return generate (r, c, 0.5, [] (int ch, int i, double) { return i % 3001 == 1000 + ch ? (i % 2 ? 1.0f : -0.8f) : 0.0f; }); } },
    { "noise",
      [] (double r, int c)
      {
          std::mt19937 g (7);
          std::uniform_real_distribution<float> u (-0.9f, 0.9f);
          return generate (r, c, 0.5, [&] (int, int, double) { return u (g); });
      } },
    { "quiet, then one loud burst at the end",
      [] (double r, int c)
      { return generate (r, c, 1.0, [] (int, int, double t) { return (float) ((t > 0.95 ? 0.8 : 0.001) * std::sin (2 * pi * 3000.0 * t)); }); } },
    { "silence", [] (double r, int c) { return generate (r, c, 0.3, [] (int, int, double) { return 0.0f; }); } },
    { "louder than full scale",
      [] (double r, int c) { return generate (r, c, 0.3, [r] (int, int, double t) { return (float) (4.0 * std::sin (2 * pi * 0.31 * r * t)); }); } },
    { "music", [] (double r, int c) { return quorvel::test::denseLoudMix (r, c, 2.0); } },
    { "limited music", limitedMaster },
};

// Feeds a buffer in chunks of random sizes (1 to 5000 samples).
template <typename Add>
void feedInChunks (const juce::AudioBuffer<float>& audio, unsigned seed, Add&& add)
{
    std::mt19937 rng (seed);
    std::uniform_int_distribution<int> chunk (1, 5000);
    std::vector<const float*> pointers ((size_t) audio.getNumChannels());
    for (int start = 0; start < audio.getNumSamples();)
    {
        const int n = std::min (chunk (rng), audio.getNumSamples() - start);
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
            pointers[(size_t) ch] = audio.getReadPointer (ch, start);
        add (pointers.data(), n);
        start += n;
    }
}

double libraryTruePeak (const juce::AudioBuffer<float>& audio, double rate)
{
    const int channels = audio.getNumChannels();
    std::unique_ptr<ebur128_state, void (*) (ebur128_state*)> meter (
        ebur128_init ((unsigned) channels, (unsigned long) std::lround (rate), EBUR128_MODE_TRUE_PEAK),
        [] (ebur128_state* s) { ebur128_destroy (&s); });
    std::vector<float> interleaved ((size_t) (audio.getNumSamples() * channels));
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int ch = 0; ch < channels; ++ch)
            interleaved[(size_t) (i * channels + ch)] = audio.getSample (ch, i);
    ebur128_add_frames_float (meter.get(), interleaved.data(), (size_t) audio.getNumSamples());
    double largest = 0.0, value = 0.0;
    for (int ch = 0; ch < channels; ++ch)
        if (ebur128_true_peak (meter.get(), (unsigned) ch, &value) == EBUR128_SUCCESS)
            largest = std::max (largest, value);
    return largest;
}

// The 16x reading as its definition states it, point by point and phase by phase: the signal
// with 63 samples of silence before and after, each point between window samples 31 and 32.
double naiveReferencePeak (const juce::AudioBuffer<float>& audio)
{
    const auto phases = ReferenceTruePeakMeter::phases();
    float largest = 0.0f;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
    {
        std::vector<float> x (63, 0.0f);
        x.insert (x.end(), audio.getReadPointer (ch), audio.getReadPointer (ch) + audio.getNumSamples());
        x.resize (x.size() + 63, 0.0f);
        for (size_t start = 0; start + 64 <= x.size(); ++start)
        {
            largest = std::max (largest, std::abs (x[start + 31]));
            for (const auto& phase : phases.phases)
            {
                float sum = 0.0f;
                for (const auto& [k, weight] : phase.taps)
                    sum += static_cast<float> (weight) * x[start + (size_t) k];
                largest = std::max (largest, std::abs (sum));
            }
        }
    }
    return largest;
}
} // namespace

TEST (TruePeakReadings, Bs1770ReadingEqualsTheLibraryAndThePlugInsMeterOnHardSignals)
{
    struct Format
    {
        double rate;
        int channels;
    };
    const Format formats[] = { { 44100.0, 2 }, { 48000.0, 1 }, { 96000.0, 2 }, { 192000.0, 1 } };

    for (const auto& format : formats)
        for (const auto& signal : signals)
        {
            SCOPED_TRACE (juce::String (signal.name) + ", " + juce::String (format.rate) + " Hz, " + juce::String (format.channels) + " ch");
            const auto audio = signal.make (format.rate, format.channels);

            Bs1770TruePeakMeter pruned (format.channels, format.rate), everyPoint (format.channels, format.rate);
            everyPoint.scanner().evaluateEverywhere (true);
            feedInChunks (audio, 1, [&] (const float* const* ch, int n) { pruned.add (ch, n); });
            feedInChunks (audio, 2, [&] (const float* const* ch, int n) { everyPoint.add (ch, n); });

            quorvel::LoudnessMeter meter;
            meter.prepare (format.channels, format.rate, true);
            meter.addFrames (audio.getArrayOfReadPointers(), audio.getNumSamples());
            double meterPeak = 0.0;
            for (int ch = 0; ch < format.channels; ++ch)
                meterPeak = std::max (meterPeak, meter.getTruePeak (ch));

            const double library = libraryTruePeak (audio, format.rate);
            EXPECT_EQ (pruned.peak(), everyPoint.peak());
            EXPECT_EQ (pruned.peak(), library);
            EXPECT_EQ (pruned.peak(), meterPeak);
        }
}

TEST (TruePeakReadings, ReferenceReadingEqualsEveryPointOfItsDefinition)
{
    for (const int channels : { 1, 2 })
        for (const auto& signal : signals)
        {
            SCOPED_TRACE (juce::String (signal.name) + ", " + juce::String (channels) + " ch");
            const auto audio = signal.make (48000.0, channels);

            ReferenceTruePeakMeter pruned (channels), everyPoint (channels, true);
            feedInChunks (audio, 3, [&] (const float* const* ch, int n) { pruned.add (ch, n); });
            feedInChunks (audio, 4, [&] (const float* const* ch, int n) { everyPoint.add (ch, n); });

            EXPECT_EQ (pruned.peak(), everyPoint.peak());
            EXPECT_EQ (pruned.peak(), naiveReferencePeak (audio));
        }
}

TEST (TruePeakReadings, SixteenTimesReadingFindsTheKnownPeakOfSinesBetweenTheSamples)
{
    // A sine of amplitude A at a fraction of the rate is steady for a second between raised-cosine
    // fades of 4096 samples (slow enough to keep it far inside the band): its true peak is A,
    // however far under A its samples lie. `samplePeak` is its largest sample.
    struct Sine
    {
        const char* name;
        double cyclesPerSample, phaseDegrees, amplitude, samplePeak;
    };
    const auto cosDegrees = [] (double d) { return std::cos (d * pi / 180.0); };
    const Sine sines[] = {
        // Peaks halfway between two samples, as the inter-sample test signals place them.
        { "quarter rate, 45 degrees", 0.25, 45.0, 1.0, cosDegrees (45.0) },
        { "quarter rate, 45 degrees, -6 dB", 0.25, 45.0, 0.5, 0.5 * cosDegrees (45.0) },
        { "sixth of the rate, 60 degrees", 1.0 / 6.0, 60.0, 1.0, cosDegrees (30.0) },
        { "sixth of the rate, 60 degrees, -3 dB", 1.0 / 6.0, 60.0, 0.7079, 0.7079 * cosDegrees (30.0) },
        { "eighth of the rate, 67.5 degrees", 0.125, 67.5, 0.9, 0.9 * cosDegrees (22.5) },
        // The peaks on the samples.
        { "quarter rate, 0 degrees", 0.25, 0.0, 0.8, 0.8 },
        // Near half the rate the samples take twenty phases 18 degrees apart, the nearest to the
        // peak 0 to 9 degrees from it; all sixteenth-sample points come within half a degree.
        { "0.45 of the rate, 0 degrees", 0.45, 0.0, 1.0, 1.0 },
        { "0.45 of the rate, 5 degrees", 0.45, 5.0, 0.9, 0.9 * cosDegrees (5.0) },
        { "0.45 of the rate, 9 degrees", 0.45, 9.0, 1.0, cosDegrees (9.0) },
        { "0.45 of the rate, 33 degrees", 0.45, 33.0, 0.5, 0.5 * cosDegrees (3.0) },
        { "0.45 of the rate, 81 degrees", 0.45, 81.0, 1.0, cosDegrees (9.0) },
    };

    constexpr int fade = 4096, steady = 48000;
    for (const auto& sine : sines)
    {
        SCOPED_TRACE (sine.name);
        juce::AudioBuffer<float> audio (1, steady + 2 * fade);
        float largestSample = 0.0f;
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const int fromEdge = std::min (i, audio.getNumSamples() - 1 - i);
            const double envelope = fromEdge >= fade ? 1.0 : 0.5 - 0.5 * std::cos (pi * fromEdge / fade);
            const double phase = 2.0 * pi * sine.cyclesPerSample * (i - fade) + sine.phaseDegrees * pi / 180.0;
            audio.setSample (0, i, (float) (sine.amplitude * envelope * std::sin (phase)));
            largestSample = std::max (largestSample, std::abs (audio.getSample (0, i)));
        }
        ASSERT_NEAR (largestSample, sine.samplePeak, 1.0e-6) << "the fixture's samples";

        const double truePeakDb = 20.0 * std::log10 (sine.amplitude);
        for (const bool everyPoint : { false, true })
        {
            ReferenceTruePeakMeter meter (1, everyPoint);
            feedInChunks (audio, 8, [&] (const float* const* ch, int n) { meter.add (ch, n); });
            EXPECT_NEAR (meter.peakDb(), truePeakDb, 0.05) << (everyPoint ? "every point" : "bounded");
        }
    }
}

TEST (TruePeakReadings, LimitedMusicIsReadFromAFewPointsOnly)
{
    // What makes the readings cheap on the masters the tool writes: nearly every point of a
    // limited master is shown unable to beat the largest value without evaluating it.
    const auto audio = limitedMaster (48000.0, 2);
    const auto points = (std::int64_t) audio.getNumSamples() * audio.getNumChannels();

    ReferenceTruePeakMeter reference (2);
    reference.add (audio.getArrayOfReadPointers(), audio.getNumSamples());
    Bs1770TruePeakMeter bs1770 (2, 48000.0);
    bs1770.add (audio.getArrayOfReadPointers(), audio.getNumSamples());

    EXPECT_LT (reference.scanner().getEvaluatedPoints(), points / 50);
    EXPECT_LT (bs1770.scanner().getEvaluatedPoints(), points / 50);
    EXPECT_GT (reference.peak(), 0.5);
}

TEST (TruePeakReadings, StepMaximaCoverEveryStretchAndAgreeWithTheWhole)
{
    const auto audio = quorvel::test::quietIntroLoudChorus (48000.0, 2, 3.0);
    const int step = 4800;

    Bs1770TruePeakMeter pruned (2, 48000.0), everyPoint (2, 48000.0);
    pruned.scanner().keepSteps (step);
    everyPoint.scanner().keepSteps (step);
    everyPoint.scanner().evaluateEverywhere (true);
    feedInChunks (audio, 5, [&] (const float* const* ch, int n) { pruned.add (ch, n); });
    feedInChunks (audio, 6, [&] (const float* const* ch, int n) { everyPoint.add (ch, n); });

    const auto& steps = pruned.scanner().getStepMaxima();
    ASSERT_EQ ((int) steps.size(), audio.getNumSamples() / step);
    EXPECT_EQ (steps, everyPoint.scanner().getStepMaxima());
    EXPECT_EQ (*std::max_element (steps.begin(), steps.end()), pruned.peak());

    // Each stretch on its own, as the library reads a stretch fed by itself after the ones before.
    for (size_t s = 0; s < steps.size(); s += 7)
    {
        Bs1770TruePeakMeter upTo (2, 48000.0);
        upTo.scanner().evaluateEverywhere (true);
        upTo.scanner().keepSteps (step);
        upTo.add (audio.getArrayOfReadPointers(), (int) (s + 1) * step);
        EXPECT_EQ (upTo.scanner().getStepMaxima().back(), steps[s]) << "stretch " << s;
    }
}

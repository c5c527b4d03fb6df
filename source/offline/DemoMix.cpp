#include "offline/DemoMix.h"

#include <array>
#include <cmath>

namespace quorvel::offline
{
namespace
{
    constexpr double twoPi = 6.283185307179586;

    // A small linear congruential generator: identical on every platform.
    struct Noise
    {
        std::uint32_t state = 0x2545F491u;
        float next() noexcept
        {
            state = state * 1664525u + 1013904223u;
            return static_cast<float> (state >> 8) / 8388608.0f - 1.0f;
        }
    };

    double midiToHz (double note)
    {
        return 440.0 * std::pow (2.0, (note - 69.0) / 12.0);
    }

    // Two-pole resonant band-pass (state-variable form), enough for drums and formants.
    struct BandPass
    {
        double low = 0.0, band = 0.0;
        float process (float x, double frequency, double q, double sampleRate) noexcept
        {
            const double f = 2.0 * std::sin (juce::MathConstants<double>::pi * std::min (frequency, sampleRate * 0.2) / sampleRate);
            low += f * band;
            const double high = x - low - band / q;
            band += f * high;
            return static_cast<float> (band);
        }
    };
} // namespace

namespace
{
    constexpr double beat = 60.0 / 118.0; // 118 beats a minute
    constexpr double bar = 4.0 * beat;

    // The band of the demo, one instrument a function, each keeping its own phase and filters.
    class DemoBand
    {
    public:
        explicit DemoBand (double rate)
            : sampleRate (rate)
        {
        }

        // Kick on every beat: a falling sine with a click.
        double kick (double inBeat) const
        {
            const double kickPitch = 48.0 + 90.0 * std::exp (-inBeat * 30.0);
            return 0.9 * std::exp (-inBeat * 9.0) * std::sin (twoPi * kickPitch * inBeat);
        }

        // Snare on beats 2 and 4: a noise burst through a band-pass, with a tonal body.
        double snare (double inBeat, int beatIndex)
        {
            const float n = noise.next();
            if (beatIndex % 2 == 1)
                return 0.55 * std::exp (-inBeat * 18.0)
                    * (snareBody.process (n, 1800.0, 0.8, sampleRate) * 2.0 + 0.4 * std::sin (twoPi * 190.0 * inBeat));
            snareBody.process (0.0f, 1800.0, 0.8, sampleRate);
            return 0.0;
        }

        // Closed hats on eighths, brighter off the beat.
        double hat (double inEighth) { return 0.45 * std::exp (-inEighth * 60.0) * hatBand.process (noise.next(), 8500.0, 1.5, sampleRate); }

        // Bass: the chord root, a rounded saw, re-struck on every eighth.
        double bass (int barIndex, double inEighth)
        {
            const double bassHz = midiToHz (roots[(size_t) (barIndex % 4)]);
            bassPhase = std::fmod (bassPhase + bassHz / sampleRate, 1.0);
            const double saw = 2.0 * bassPhase - 1.0;
            return 0.35 * (0.7 * std::sin (twoPi * bassPhase) + 0.3 * saw) * (0.6 + 0.4 * std::exp (-inEighth * 12.0));
        }

        // Chords: three slightly detuned voices per ear, with a gentle swell at each bar.
        void chords (int barIndex, double t, double& left, double& right)
        {
            double chordL = 0.0, chordR = 0.0;
            const auto& chord = chordNotes[(size_t) (barIndex % 4)];
            for (size_t v = 0; v < 3; ++v)
            {
                const double hz = midiToHz (chord[v]);
                chordPhases[v] = std::fmod (chordPhases[v] + hz * 1.002 / sampleRate, 1.0);
                chordPhases[v + 3] = std::fmod (chordPhases[v + 3] + hz * 0.998 / sampleRate, 1.0);
                const auto shape = [] (double p)
                { return std::sin (twoPi * p) + 0.3 * std::sin (2.0 * twoPi * p) + 0.1 * std::sin (3.0 * twoPi * p); };
                chordL += shape (chordPhases[v]);
                chordR += shape (chordPhases[v + 3]);
            }
            const double chordEnvelope = 0.07 * (0.7 + 0.3 * std::exp (-std::fmod (t, bar) * 2.0));
            left = chordEnvelope * chordL;
            right = chordEnvelope * chordR;
        }

        // A voice-like line: a buzzy source with vibrato through two formants, in bars 5 onwards.
        void voice (double t, double& left, double& right)
        {
            left = right = 0.0;
            if (! (t > 2.0 * bar))
                return;
            const int step = static_cast<int> (t / (beat * 2.0)) % 16;
            const double hz = midiToHz (melody[(size_t) step] - 12) * (1.0 + 0.006 * std::sin (twoPi * 5.5 * t));
            voicePhase = std::fmod (voicePhase + hz / sampleRate, 1.0);
            const auto source = static_cast<float> (std::pow (std::sin (juce::MathConstants<double>::pi * voicePhase), 8.0) - 0.25);
            const double vowel = 0.5 + 0.5 * std::sin (twoPi * 0.25 * t);
            const double f1 = 500.0 + 250.0 * vowel, f2 = 1300.0 + 900.0 * vowel;
            left = 0.5 * (formant1L.process (source, f1, 6.0, sampleRate) + 0.6 * formant2L.process (source, f2, 8.0, sampleRate));
            right = 0.5 * (formant1R.process (source, f1 * 1.01, 6.0, sampleRate) + 0.6 * formant2R.process (source, f2 * 1.01, 8.0, sampleRate));
        }

    private:
        // Am - F - C - G, one chord per bar, and a tune over them.
        static constexpr std::array<std::array<int, 3>, 4> chordNotes { { { 57, 60, 64 }, { 53, 57, 60 }, { 48, 52, 55 }, { 55, 59, 62 } } };
        static constexpr std::array<int, 4> roots { 45, 41, 48, 43 };
        static constexpr std::array<int, 16> melody { 76, 74, 72, 74, 76, 76, 76, 79, 77, 76, 74, 72, 71, 72, 74, 76 };

        double sampleRate;
        Noise noise;
        BandPass snareBody, hatBand, formant1L, formant2L, formant1R, formant2R;
        double bassPhase = 0.0, voicePhase = 0.0;
        std::array<double, 6> chordPhases {};
    };
} // namespace

juce::AudioBuffer<float> makeDemoMix (double sampleRate, double seconds)
{
    const int length = static_cast<int> (seconds * sampleRate);
    juce::AudioBuffer<float> mix (2, length);
    mix.clear();

    DemoBand band (sampleRate);
    for (int i = 0; i < length; ++i)
    {
        const double t = i / sampleRate;
        const double inBeat = std::fmod (t, beat);
        const int beatIndex = static_cast<int> (t / beat);
        const int barIndex = static_cast<int> (t / bar);
        const double inEighth = std::fmod (t, beat * 0.5);
        const double fadeIn = std::min (1.0, t / 2.0);
        const double fadeOut = std::min (1.0, (seconds - t) / 3.0);
        const double master = fadeIn * fadeOut;

        const double kick = band.kick (inBeat);
        const double snare = band.snare (inBeat, beatIndex);
        const double hat = band.hat (inEighth);
        const double bass = band.bass (barIndex, inEighth);
        double chordL = 0.0, chordR = 0.0, voiceL = 0.0, voiceR = 0.0;
        band.chords (barIndex, t, chordL, chordR);
        band.voice (t, voiceL, voiceR);

        const double left = kick + snare + 0.8 * hat + bass + chordL + voiceL;
        const double right = kick + snare + 1.2 * hat + bass + chordR + voiceR;
        mix.setSample (0, i, static_cast<float> (0.3 * master * left));
        mix.setSample (1, i, static_cast<float> (0.3 * master * right));
    }

    return mix;
}
} // namespace quorvel::offline

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

namespace quorvel::offline
{
/** The tonal balance of a stretch of audio where the four tone controls act, its stereo spread
    and its crest factor: what a mix and a reference record are compared by.

    Each band's level is the median of the sixth-octave levels (30 Hz to 16 kHz) inside the region
    its control moves most, against the mean of the four: the balance between the bands, whatever
    the level of the whole; a narrow resonance, one or two sixth-octaves, hardly moves a median. The power spectrum is averaged over 4096-point Hann frames, half overlapping, the
    channels added. */
struct SpectralBalance
{
    enum Band
    {
        bass,
        mids,
        presence,
        treble,
        numBands
    };

    std::array<double, numBands> levelDb {}; // against the four bands' mean
    std::array<bool, numBands> present {};   // the band holds sound (within 60 dB of the loudest sixth-octave)
    double sideToMidDb = -100.0;             // side energy against mid energy; -100 for mono or no side at all
    double crestDb = 0.0;                    // peak against RMS
    bool measured = false;                   // there was sound to measure

    static SpectralBalance measure (const juce::AudioBuffer<float>& audio, double sampleRate);

    /** The region (Hz) of each band: below the low shelf, around the mids bell, around the
        presence bell, above the high shelf's knee. */
    static juce::Range<double> region (Band band) noexcept;
    static const char* name (Band band) noexcept;
};
} // namespace quorvel::offline

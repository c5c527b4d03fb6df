#pragma once

#include <ebur128.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace quorvel::test
{
/** libebur128's true-peak meter (4x oversampling below 96 kHz, 2x up to 192 kHz), fed in order.
    add() returns the true peak, as a linear magnitude over all channels, of the frames just fed. */
class TruePeakMeter
{
public:
    TruePeakMeter (int channels, double sampleRate)
        : meter (ebur128_init (static_cast<unsigned int> (channels), static_cast<unsigned long> (std::lround (sampleRate)), EBUR128_MODE_TRUE_PEAK)),
          numChannels (channels)
    {
    }

    bool isValid() const noexcept { return meter != nullptr; }

    double add (const juce::AudioBuffer<float>& buffer, int start, int numSamples)
    {
        interleaved.resize (static_cast<size_t> (numSamples * numChannels));
        for (int i = 0; i < numSamples; ++i)
            for (int ch = 0; ch < numChannels; ++ch)
                interleaved[static_cast<size_t> (i * numChannels + ch)] = buffer.getSample (ch, start + i);

        ebur128_add_frames_float (meter.get(), interleaved.data(), static_cast<size_t> (numSamples));

        double peak = 0.0;
        for (int ch = 0; ch < numChannels; ++ch)
        {
            double channelPeak = 0.0;
            ebur128_prev_true_peak (meter.get(), static_cast<unsigned int> (ch), &channelPeak);
            peak = std::max (peak, channelPeak);
        }
        return peak;
    }

private:
    struct Deleter
    {
        void operator() (ebur128_state* state) const noexcept { ebur128_destroy (&state); }
    };

    std::unique_ptr<ebur128_state, Deleter> meter;
    int numChannels;
    std::vector<float> interleaved;
};
} // namespace quorvel::test

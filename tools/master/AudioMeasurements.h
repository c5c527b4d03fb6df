#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace quorvel::tools
{
/** Loudness and spectrum figures of a whole file, for the summary and the picture. */
struct AudioMeasurements
{
    double integratedLufs = -100.0;
    double loudnessRangeLu = 0.0;
    double maxTruePeakDb = -100.0;
    std::vector<float> shortTermLufs;   // every 100 ms (-100 where there is none yet)
    std::vector<float> truePeakDb;      // largest true peak of each 100 ms stretch
    std::vector<float> spectrumDb;      // average power spectrum, 2048 bins up to half the rate
    double sampleRate = 48000.0;

    static constexpr double stepSeconds = 0.1;
};

AudioMeasurements measureAudio (const juce::AudioBuffer<float>& audio, double sampleRate);

/** Start (in samples) of the loudest window of the given length, judged by short-term loudness;
    0 when the audio is not longer than the window. */
int loudestWindowStart (const AudioMeasurements& measurements, int audioLength, int windowLength);
} // namespace quorvel::tools

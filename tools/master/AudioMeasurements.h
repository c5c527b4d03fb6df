#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <memory>
#include <vector>

#include <ebur128.h>

namespace quorvel::tools
{
class ReferenceTruePeakMeter;

/** The gating data of one measured file (libebur128's), kept so that several files can be
    measured as one programme. */
class GatedLoudness
{
public:
    explicit GatedLoudness (ebur128_state* state) noexcept : meter (state) {}
    ~GatedLoudness();

    /** Integrated loudness of all the given files as one programme, gated over all of them;
        -100 when nothing passes the gates. */
    static double programmeLoudness (const std::vector<std::shared_ptr<const GatedLoudness>>& parts);

private:
    ebur128_state* meter;
    JUCE_DECLARE_NON_COPYABLE (GatedLoudness)
};

/** Loudness and spectrum figures of a whole file, for the summary, the report and the picture. */
struct AudioMeasurements
{
    double integratedLufs = -100.0;     // libebur128, gated; -100 when nothing passes the gates
    double loudnessRangeLu = 0.0;
    double maxTruePeakDb = -100.0;      // libebur128's true-peak reading
    double referenceTruePeakDb = -100.0; // the 16x windowed-sinc reading, when asked for
    std::vector<float> shortTermLufs;   // every 100 ms (-100 where there is none yet)
    std::vector<float> truePeakDb;      // largest true peak of each 100 ms stretch
    std::vector<float> spectrumDb;      // average power spectrum, 2048 bins up to half the rate
    double sampleRate = 48000.0;
    std::shared_ptr<const GatedLoudness> gating;

    bool hasGatedLoudness() const noexcept { return integratedLufs > -99.9; }

    /** The larger of the two true-peak readings. */
    double worstTruePeakDb() const noexcept { return std::max (maxTruePeakDb, referenceTruePeakDb); }

    static constexpr double stepSeconds = 0.1;
};

/** Measures a file fed to it in order, block by block, in constant memory (beside the
    100 ms series). */
class AudioMeasurer
{
public:
    /** `expectedLength` spaces the spectrum's frames over the file; `referencePeak` adds the
        finer true-peak reading. */
    AudioMeasurer (int numChannels, double sampleRate, juce::int64 expectedLength, bool referencePeak);
    ~AudioMeasurer();

    void add (const float* const* channels, int numSamples);
    AudioMeasurements finish();

private:
    void addToMeter (const float* const* channels, int offset, int numSamples);
    void closeStep();
    void addToSpectrum (const float* const* channels, int numSamples);

    struct MeterDeleter
    {
        void operator() (ebur128_state* s) const noexcept;
    };

    int numChannels;
    double sampleRate;
    std::unique_ptr<ebur128_state, MeterDeleter> meter;
    std::unique_ptr<ReferenceTruePeakMeter> referenceMeter;
    AudioMeasurements result;

    int step = 4800, inStep = 0;
    std::vector<float> interleaved;

    static constexpr int fftOrder = 12, fftSize = 1 << fftOrder;
    juce::int64 position = 0, nextFrame = 0, frameHop = fftSize;
    int frames = 0;
    juce::dsp::FFT fft { fftOrder };
    juce::dsp::WindowingFunction<float> window { (size_t) fftSize, juce::dsp::WindowingFunction<float>::hann, true };
    std::vector<std::vector<float>> frameData;
    int frameFill = 0;
    std::vector<double> power;
};

/** The whole of a buffer measured at once. */
AudioMeasurements measureAudio (const juce::AudioBuffer<float>& audio, double sampleRate, bool referencePeak = false);

/** Start (in samples) of the loudest window of the given length, judged by short-term loudness;
    0 when the audio is not longer than the window. */
juce::int64 loudestWindowStart (const AudioMeasurements& measurements, juce::int64 audioLength, int windowLength);

/** The mean short-term power (as LUFS) of that window, for comparing windows of several files. */
double windowLoudness (const AudioMeasurements& measurements, juce::int64 start, int windowLength);
} // namespace quorvel::tools

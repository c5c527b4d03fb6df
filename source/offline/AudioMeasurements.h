#pragma once

#include "dsp/LoudnessMeter.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace quorvel::offline
{
class Bs1770TruePeakMeter;
class ReferenceTruePeakMeter;

/** The gating data of one measured file, kept so that several files can be measured as one
    programme. */
class GatedLoudness
{
public:
    explicit GatedLoudness (std::unique_ptr<LoudnessMeter> meter) noexcept
        : meter (std::move (meter))
    {
    }

    /** Integrated loudness of all the given files as one programme, gated over all of them;
        -100 when nothing passes the gates. */
    static double programmeLoudness (const std::vector<std::shared_ptr<const GatedLoudness>>& parts);

private:
    std::unique_ptr<LoudnessMeter> meter;
    JUCE_DECLARE_NON_COPYABLE (GatedLoudness)
};

/** Loudness and peak figures of a whole file, for the summary, the report and the picture.

    The integrated loudness and the true peak are libebur128's readings in its histogram mode (as
    the plug-in's meters take them), to the bit: quorvel::LoudnessMeter's gating and the
    Bs1770TruePeakMeter. Short-term loudness and the loudness range are built from the same
    K-weighted 100 ms steps (a short-term value is the mean of the thirty steps before it; the
    range takes one every second, as EBU Tech 3342 and libebur128 do). */
struct AudioMeasurements
{
    double integratedLufs = -100.0; // gated; -100 when nothing passes the gates
    double loudnessRangeLu = 0.0;
    double maxTruePeakDb = -100.0;       // the BS.1770 true-peak reading
    double referenceTruePeakDb = -100.0; // the 16x windowed-sinc reading, when asked for
    std::vector<float> shortTermLufs;    // every 100 ms (-100 where there is none yet)
    std::vector<float> truePeakDb;       // largest true peak of each 100 ms stretch (picture figures only)
    std::vector<float> spectrumDb;       // average power spectrum, 2048 bins up to half the rate (picture figures only)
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
    struct Figures
    {
        bool referencePeak = false; // the 16x true-peak reading
        bool picture = false;       // the spectrum and the true peak of every 100 ms
    };

    /** `expectedLength` spaces the spectrum's frames over the file. */
    AudioMeasurer (int numChannels, double sampleRate, juce::int64 expectedLength, Figures figures);
    ~AudioMeasurer();

    void add (const float* const* channels, int numSamples);
    AudioMeasurements finish();

private:
    void measure (const float* const* channels, int numSamples);
    void closeStep (bool complete);
    void addToSpectrum (const float* const* channels, int numSamples);

    int numChannels;
    double sampleRate;
    Figures figures;
    std::unique_ptr<LoudnessMeter> meter;
    std::unique_ptr<Bs1770TruePeakMeter> truePeak;
    std::unique_ptr<ReferenceTruePeakMeter> referenceMeter;
    AudioMeasurements result;

    static constexpr int pieceLength = 8192; // samples are measured in pieces of this length
    juce::AudioBuffer<float> piece;
    int pieceFill = 0;

    int step = 4800, inStep = 0;
    juce::int64 stepsClosed = 0;
    std::array<double, 30> stepEnergies {}; // the last thirty, newest at stepsClosed % 30
    LoudnessHistogram rangeHistogram;

    static constexpr int fftOrder = 12, fftSize = 1 << fftOrder;
    juce::int64 position = 0, nextFrame = 0, frameHop = fftSize;
    int frames = 0;
    std::unique_ptr<juce::dsp::FFT> fft;
    std::unique_ptr<juce::dsp::WindowingFunction<float>> window;
    std::vector<std::vector<float>> frameData;
    int frameFill = 0;
    std::vector<double> power;
};

/** The whole of a buffer measured at once. */
AudioMeasurements measureAudio (const juce::AudioBuffer<float>& audio, double sampleRate, AudioMeasurer::Figures figures = {});

class InputAudio;

/** Measures the whole of `input`, read from its start in blocks, reporting `stage` and how far it
    has come to `progress` when given. */
AudioMeasurements measureWhole (const InputAudio& input, AudioMeasurer::Figures figures, const juce::String& stage,
                                const std::function<void (const juce::String&, double)>& progress = {});

/** Start (in samples) of the loudest window of the given length, judged by short-term loudness;
    0 when the audio is not longer than the window. */
juce::int64 loudestWindowStart (const AudioMeasurements& measurements, juce::int64 audioLength, int windowLength);

/** The mean short-term power (as LUFS) of that window, for comparing windows of several files. */
double windowLoudness (const AudioMeasurements& measurements, juce::int64 start, int windowLength);
} // namespace quorvel::offline

// What quorvel-master reads from a file (its own and the input) against libebur128 in its
// histogram mode, the reading the plug-in's meters take: the integrated loudness and the true
// peak to the bit, alone and for several files as one programme; short-term loudness and the
// loudness range from the same steps. And what it measures of a master is what the file holds.

#include "offline/AudioMeasurements.h"
#include "offline/MasterFileWriter.h"
#include "support/MusicFixtures.h"

#include "dsp/LoudnessMeter.h"

#include <ebur128.h>

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
struct LibraryDeleter
{
    void operator() (ebur128_state* s) const noexcept { ebur128_destroy (&s); }
};
using LibraryMeter = std::unique_ptr<ebur128_state, LibraryDeleter>;

constexpr int histogramMode = EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_HISTOGRAM;

/** Feeds libebur128 in 100 ms steps and reads the short-term loudness after each. */
LibraryMeter libraryReading (const juce::AudioBuffer<float>& audio, double rate, std::vector<double>* shortTerm = nullptr)
{
    const int channels = audio.getNumChannels();
    LibraryMeter meter (ebur128_init ((unsigned) channels, (unsigned long) std::lround (rate), histogramMode));
    const int step = (int) ((std::lround (rate) + 5) / 10);
    std::vector<float> interleaved;
    for (int start = 0; start < audio.getNumSamples(); start += step)
    {
        const int n = std::min (step, audio.getNumSamples() - start);
        interleaved.resize ((size_t) (n * channels));
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < channels; ++ch)
                interleaved[(size_t) (i * channels + ch)] = audio.getSample (ch, start + i);
        ebur128_add_frames_float (meter.get(), interleaved.data(), (size_t) n);
        double value = -HUGE_VAL;
        ebur128_loudness_shortterm (meter.get(), &value);
        if (shortTerm != nullptr)
            shortTerm->push_back (value);
    }
    return meter;
}

double orFloor (double value)
{
    return std::isfinite (value) ? std::max (-100.0, value) : -100.0;
}

struct Material
{
    const char* name;
    double rate;
    int channels;
    juce::AudioBuffer<float> audio;
};

std::vector<Material> materials()
{
    std::vector<Material> m;
    m.push_back ({ "song, 44.1 kHz stereo, a partial last step", 44100.0, 2, quorvel::test::quietIntroLoudChorus (44100.0, 2, 12.34) });
    m.push_back ({ "dense mix, 48 kHz mono", 48000.0, 1, quorvel::test::denseLoudMix (48000.0, 1, 7.0) });
    m.push_back ({ "sparse, 96 kHz stereo", 96000.0, 2, quorvel::test::sparseAcoustic (96000.0, 2, 6.05) });
    m.push_back ({ "near silence, 22.05 kHz", 22050.0, 1, quorvel::test::nearSilence (22050.0, 1, 4.0) });
    m.push_back ({ "shorter than a gating block", 48000.0, 2, quorvel::test::denseLoudMix (48000.0, 2, 0.3) });
    return m;
}
} // namespace

TEST (Measurements, WholeFileFiguresAreTheLibrarysReading)
{
    for (const auto& m : materials())
    {
        SCOPED_TRACE (m.name);
        const auto ours = quorvel::offline::measureAudio (m.audio, m.rate, { false, true });
        std::vector<double> shortTerm;
        const auto library = libraryReading (m.audio, m.rate, &shortTerm);

        double integrated = 0.0, range = 0.0, peak = 0.0, value = 0.0;
        ebur128_loudness_global (library.get(), &integrated);
        ebur128_loudness_range (library.get(), &range);
        for (int ch = 0; ch < m.channels; ++ch)
            if (ebur128_true_peak (library.get(), (unsigned) ch, &value) == EBUR128_SUCCESS)
                peak = std::max (peak, value);

        EXPECT_EQ (ours.integratedLufs, orFloor (integrated));
        EXPECT_EQ (ours.maxTruePeakDb, 20.0 * std::log10 (std::max (1.0e-9, peak)));
        EXPECT_EQ (ours.loudnessRangeLu, std::isfinite (range) ? range : 0.0);

        // Every step's short-term value but an incomplete last one, which stands in for itself.
        ASSERT_EQ (ours.shortTermLufs.size(), shortTerm.size());
        const bool partialLast = m.audio.getNumSamples() % (int) ((std::lround (m.rate) + 5) / 10) != 0;
        for (size_t i = 0; i + (partialLast ? 1 : 0) < shortTerm.size(); ++i)
            ASSERT_NEAR (ours.shortTermLufs[i], orFloor (shortTerm[i]), 1.0e-4) << "step " << i;
        if (partialLast && shortTerm.back() > -60.0)
            EXPECT_NEAR (ours.shortTermLufs.back(), shortTerm.back(), 0.5);

        // The picture's figures: one true peak per step, the largest of them the whole reading.
        ASSERT_EQ (ours.truePeakDb.size(), shortTerm.size());
        EXPECT_EQ (*std::max_element (ours.truePeakDb.begin(), ours.truePeakDb.end()), (float) ours.maxTruePeakDb);
        EXPECT_EQ (ours.spectrumDb.size(), 2048u);
    }
}

TEST (Measurements, SeveralFilesAsOneProgrammeAreGatedAsTheLibraryGatesThem)
{
    // Files of different rates and channel counts, one silent and one too short to gate: the
    // programme's loudness from the meters' histograms, meter after meter, equals the library's.
    const auto all = materials();
    std::vector<std::shared_ptr<const quorvel::offline::GatedLoudness>> gating;
    std::vector<std::unique_ptr<quorvel::LoudnessMeter>> meters;
    std::vector<LibraryMeter> library;
    std::vector<ebur128_state*> states;
    std::vector<const quorvel::LoudnessMeter*> meterPointers;

    for (const auto& m : all)
    {
        gating.push_back (quorvel::offline::measureAudio (m.audio, m.rate).gating);
        library.push_back (libraryReading (m.audio, m.rate));
        states.push_back (library.back().get());

        meters.push_back (std::make_unique<quorvel::LoudnessMeter>());
        meters.back()->prepare (m.channels, m.rate, false);
        meters.back()->addFrames (m.audio.getArrayOfReadPointers(), m.audio.getNumSamples());
        meterPointers.push_back (meters.back().get());
    }

    for (size_t count = 1; count <= all.size(); ++count)
    {
        SCOPED_TRACE ("the first " + juce::String ((int) count));
        double expected = 0.0;
        ebur128_loudness_global_multiple (states.data(), count, &expected);
        EXPECT_EQ (quorvel::LoudnessMeter::getIntegratedLoudness (meterPointers.data(), count), expected);

        const std::vector<std::shared_ptr<const quorvel::offline::GatedLoudness>> parts (gating.begin(), gating.begin() + (long) count);
        EXPECT_EQ (quorvel::offline::GatedLoudness::programmeLoudness (parts), orFloor (expected));
    }

    // A missing meter is no part of the programme; nothing at all passes no gate.
    meterPointers.insert (meterPointers.begin() + 1, nullptr);
    double expected = 0.0;
    ebur128_loudness_global_multiple (states.data(), states.size(), &expected);
    EXPECT_EQ (quorvel::LoudnessMeter::getIntegratedLoudness (meterPointers.data(), meterPointers.size()), expected);
    EXPECT_EQ (quorvel::LoudnessMeter::getIntegratedLoudness (meterPointers.data(), 0), -HUGE_VAL);
}

TEST (Measurements, WhatIsMeasuredIsWhatTheFileHolds)
{
    // A 24-bit master holds every sample as the nearest step of 2^-23 (ties to even), clipped to
    // the format's range; the writer hands the measurement exactly those values.
    const double step = 1.0 / 8388608.0;
    const std::vector<float> values { 0.0f,
                                      1.0f,
                                      -1.0f,
                                      1.5f,
                                      -7.0f,
                                      0.25f,
                                      (float) (0.5 * step),
                                      (float) (1.5 * step),
                                      (float) (-2.5 * step),
                                      (float) (1000.5 * step),
                                      (float) (0.3 * step),
                                      0.123456789f,
                                      -0.987654321f,
                                      1.0e-30f,
                                      -1.0e-30f,
                                      (float) (8388607.5 * step),
                                      (float) (-8388608.5 * step),
                                      0.999999f };
    const auto file = juce::File::createTempFile (".wav");
    juce::AudioBuffer<float> block (2, (int) values.size());
    for (int i = 0; i < block.getNumSamples(); ++i)
    {
        block.setSample (0, i, values[(size_t) i]);
        block.setSample (1, i, -values[(size_t) i] * 0.5f);
    }
    const auto original = block;
    std::vector<float> handedOn[2];
    {
        const auto keep = [&] (const float* const* written, int n)
        {
            for (int ch = 0; ch < 2; ++ch)
                handedOn[ch].insert (handedOn[ch].end(), written[ch], written[ch] + n);
        };
        quorvel::offline::MasterFileWriter writer (file, 48000.0, 2, {});
        writer.write (block.getArrayOfReadPointers(), 5, keep);
        writer.write (block.getArrayOfReadPointers(), block.getNumSamples(), keep); // the rest of the path: blocks of any length
        writer.commit();
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> readBack (2, (int) reader->lengthInSamples);
    reader->read (&readBack, 0, readBack.getNumSamples(), 0, true, true);
    reader.reset();
    file.deleteFile();

    ASSERT_EQ (readBack.getNumSamples(), 5 + block.getNumSamples());
    for (int ch = 0; ch < 2; ++ch)
    {
        ASSERT_EQ (handedOn[ch].size(), (size_t) readBack.getNumSamples());
        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            const double wanted = juce::jlimit (-8388608.0, 8388607.0, std::nearbyint (original.getSample (ch, i) / step)) * step;
            EXPECT_EQ (handedOn[ch][(size_t) (5 + i)], (float) wanted) << "channel " << ch << ", value " << original.getSample (ch, i);
            EXPECT_EQ (readBack.getSample (ch, 5 + i), (float) wanted) << "channel " << ch << ", sample " << i;
        }
    }
}

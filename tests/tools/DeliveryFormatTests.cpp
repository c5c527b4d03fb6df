// Delivery formats: the dither that takes a master to 16 bits, the sample-rate converter, and
// quorvel-master writing converted, dithered files that still keep the loudness and the ceiling.

#include "support/MusicFixtures.h"
#include "offline/SampleQuantizer.h"
#include "offline/SampleRateConverter.h"
#include "ToolTestSupport.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace
{
using quorvel::offline::DeliveryFormat;
using quorvel::offline::SampleQuantizer;
using quorvel::offline::SampleRateConverter;

constexpr double twoPi = 6.283185307179586;

double toDb (double power)
{
    return 10.0 * std::log10 (std::max (power, 1.0e-30));
}

std::vector<float> sine (double frequency, double amplitude, double rate, int length)
{
    std::vector<float> x ((size_t) length);
    for (int i = 0; i < length; ++i)
        x[(size_t) i] = (float) (amplitude * std::sin (twoPi * frequency * i / rate));
    return x;
}

// The quantized copy of one channel.
std::vector<float> quantized (std::vector<float> x, DeliveryFormat format)
{
    SampleQuantizer quantizer (format, 1);
    std::vector<std::vector<int>> steps;
    for (size_t at = 0; at < x.size(); at += 4096)
    {
        float* block = x.data() + at;
        quantizer.quantize (&block, (int) std::min<size_t> (4096, x.size() - at), steps);
    }
    return x;
}

// Power spectrum averaged over consecutive Hann-windowed segments of 2^14 samples (bin k is
// k * rate / 16384 Hz).
constexpr int segmentOrder = 14, segmentLength = 1 << segmentOrder;

std::vector<double> averagedSpectrum (const std::vector<float>& x)
{
    juce::dsp::FFT fft (segmentOrder);
    std::vector<double> power (segmentLength / 2, 0.0);
    std::vector<float> frame (2 * segmentLength);
    const int segments = (int) x.size() / segmentLength;
    for (int s = 0; s < segments; ++s)
    {
        std::fill (frame.begin(), frame.end(), 0.0f);
        for (int i = 0; i < segmentLength; ++i)
            frame[(size_t) i] = x[(size_t) (s * segmentLength + i)] * (float) (0.5 - 0.5 * std::cos (twoPi * i / segmentLength));
        fft.performFrequencyOnlyForwardTransform (frame.data());
        for (int k = 0; k < segmentLength / 2; ++k)
            power[(size_t) k] += (double) frame[(size_t) k] * frame[(size_t) k] / segments;
    }
    return power;
}

// How far a harmonic's bins stand above the median of the noise around it, in dB.
double harmonicAboveNoiseDb (const std::vector<double>& power, int bin)
{
    std::vector<double> around;
    for (int k = bin - 200; k <= bin + 200; ++k)
        if (std::abs (k - bin) > 3 && k > 0 && k < (int) power.size())
            around.push_back (power[(size_t) k]);
    std::nth_element (around.begin(), around.begin() + (long) around.size() / 2, around.end());
    const double peak = std::max ({ power[(size_t) bin - 1], power[(size_t) bin], power[(size_t) bin + 1] });
    return toDb (peak / around[around.size() / 2]);
}

// The amplitude of a sine of known frequency in `x`, by least squares over [from, to).
double sineAmplitude (const std::vector<float>& x, double frequency, double rate, size_t from, size_t to)
{
    double s = 0.0, c = 0.0;
    for (size_t i = from; i < to; ++i)
    {
        s += x[i] * std::sin (twoPi * frequency * (double) i / rate);
        c += x[i] * std::cos (twoPi * frequency * (double) i / rate);
    }
    return 2.0 * std::hypot (s, c) / (double) (to - from);
}

double errorRmsDb (const std::vector<float>& out, const std::vector<float>& in)
{
    double sum = 0.0;
    for (size_t i = 0; i < in.size(); ++i)
        sum += ((double) out[i] - in[i]) * ((double) out[i] - in[i]);
    return toDb (sum / (double) in.size());
}

std::vector<float> errorSignal (const std::vector<float>& out, const std::vector<float>& in)
{
    std::vector<float> e (in.size());
    for (size_t i = 0; i < in.size(); ++i)
        e[i] = out[i] - in[i];
    return e;
}

DeliveryFormat sixteenBits (DeliveryFormat::Dither dither, std::uint32_t seed = 1)
{
    DeliveryFormat f;
    f.samples = DeliveryFormat::Samples::int16;
    f.dither = dither;
    f.ditherSeed = seed;
    return f;
}
} // namespace

TEST (Dither, AQuietSineAt16BitsKeepsItsLevelWithNoHarmonicsAndTheNoiseOfFlatTpdf)
{
    // A sine a third of a step high (-100 dBFS), bin-centred near 1 kHz, 16 segments of 2^14.
    constexpr double rate = 48000.0;
    const double frequency = 341.0 * rate / segmentLength;
    const auto input = sine (frequency, 1.0e-5, rate, 16 * segmentLength);

    struct Case
    {
        const char* name;
        DeliveryFormat::Dither dither;
    };
    for (const auto& c : { Case { "flat TPDF", DeliveryFormat::Dither::flat }, Case { "noise-shaped", DeliveryFormat::Dither::shaped } })
    {
        SCOPED_TRACE (c.name);
        const auto output = quantized (input, sixteenBits (c.dither));
        for (const float v : output)
            ASSERT_EQ (v * 32768.0f, std::round (v * 32768.0f)) << "every value is a 16-bit step";

        // The tone comes through at its level, under the noise, without distortion.
        EXPECT_NEAR (20.0 * std::log10 (sineAmplitude (output, frequency, rate, 0, output.size())), -100.0, 0.5);
        const auto spectrum = averagedSpectrum (output);
        for (int h = 2; h <= 9; ++h)
            EXPECT_LT (harmonicAboveNoiseDb (spectrum, 341 * h), 6.0) << "harmonic " << h;

        const double noiseDb = errorRmsDb (output, input);
        if (c.dither == DeliveryFormat::Dither::flat)
            EXPECT_NEAR (noiseDb, 20.0 * std::log10 (1.0 / 65536.0), 1.0) << "TPDF plus rounding: half a step RMS";
        else
        {
            // Louder in all, but quieter where the ear is most sensitive.
            const auto flat = averagedSpectrum (errorSignal (quantized (input, sixteenBits (DeliveryFormat::Dither::flat)), input));
            const auto shaped = averagedSpectrum (errorSignal (output, input));
            const auto band = [] (const std::vector<double>& p, double lowHz, double highHz)
            {
                double sum = 0.0;
                for (int k = (int) (lowHz / rate * segmentLength); k <= (int) (highHz / rate * segmentLength); ++k)
                    sum += p[(size_t) k];
                return sum;
            };
            EXPECT_GT (noiseDb, 20.0 * std::log10 (1.0 / 65536.0) + 3.0);
            EXPECT_LT (toDb (band (shaped, 2000.0, 5000.0) / band (flat, 2000.0, 5000.0)), -10.0);
        }
    }

    // The measurement sees what rounding alone does: the tone is lost, and one a step high comes
    // out as a square-ish wave full of harmonics.
    const auto rounded = quantized (input, sixteenBits (DeliveryFormat::Dither::none));
    EXPECT_TRUE (std::all_of (rounded.begin(), rounded.end(), [] (float v) { return v == 0.0f; }));
    const auto louder = quantized (sine (frequency, 1.2 / 32768.0, rate, 16 * segmentLength), sixteenBits (DeliveryFormat::Dither::none));
    EXPECT_GT (harmonicAboveNoiseDb (averagedSpectrum (louder), 341 * 3), 20.0);
}

TEST (Dither, TheSameSeedGivesTheSameStepsAndChannelsHaveTheirOwnNoise)
{
    const auto input = sine (997.0, 0.25, 44100.0, 20000);
    const auto a = quantized (input, sixteenBits (DeliveryFormat::Dither::flat, 7));
    EXPECT_EQ (a, quantized (input, sixteenBits (DeliveryFormat::Dither::flat, 7)));
    EXPECT_NE (a, quantized (input, sixteenBits (DeliveryFormat::Dither::flat, 8)));

    // Two channels of the same signal: dither noise that does not repeat from one to the other.
    auto left = input, right = input;
    float* channels[] = { left.data(), right.data() };
    std::vector<std::vector<int>> steps;
    SampleQuantizer (sixteenBits (DeliveryFormat::Dither::flat), 2).quantize (channels, (int) input.size(), steps);
    double cross = 0.0, energy = 0.0;
    for (size_t i = 0; i < input.size(); ++i)
    {
        cross += ((double) left[i] - input[i]) * ((double) right[i] - input[i]);
        energy += ((double) left[i] - input[i]) * ((double) left[i] - input[i]);
    }
    EXPECT_LT (std::abs (cross / energy), 0.05);

    // A full-scale square clips to the format's range without the shaped noise running away.
    std::vector<float> square (20000);
    for (size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 50) % 2 == 0 ? 1.5f : -1.5f;
    const auto clipped = quantized (square, sixteenBits (DeliveryFormat::Dither::shaped));
    for (size_t i = 0; i < square.size(); ++i)
        ASSERT_EQ (clipped[i], square[i] > 0.0f ? 32767.0f / 32768.0f : -1.0f) << i;
}

TEST (RateConversion, NinetySixToFortyFourKeepsThePassbandAndRemovesWhatCannotFit)
{
    constexpr double inRate = 96000.0, outRate = 44100.0;
    constexpr int length = 96000 * 2;

    const auto convert = [&] (const std::vector<float>& x, int blockSize)
    {
        SampleRateConverter converter (inRate, outRate, 1);
        std::vector<float> out;
        const auto take = [&] (int n) { out.insert (out.end(), converter.outputChannels()[0], converter.outputChannels()[0] + n); };
        for (int at = 0; at < (int) x.size(); at += blockSize)
        {
            const float* block = x.data() + at;
            take (converter.process (&block, std::min (blockSize, (int) x.size() - at)));
        }
        take (converter.flush());
        return out;
    };

    // Passband: every tone up to 20 kHz keeps its level within 0.1 dB, its timing too (the
    // filter's delay is taken out), and the length is the input's duration at the new rate.
    for (const double frequency : { 100.0, 1000.0, 10000.0, 15000.0, 20000.0 })
    {
        SCOPED_TRACE (frequency);
        const auto out = convert (sine (frequency, 0.5, inRate, length), 4096);
        ASSERT_EQ ((double) out.size(), std::round (length * outRate / inRate));
        const auto middle = std::make_pair (out.size() / 4, 3 * out.size() / 4);
        EXPECT_NEAR (20.0 * std::log10 (sineAmplitude (out, frequency, outRate, middle.first, middle.second) / 0.5), 0.0, 0.1);
        double worst = 0.0;
        for (size_t i = middle.first; i < middle.second; ++i)
            worst = std::max (worst, std::abs (out[i] - 0.5 * std::sin (twoPi * frequency * (double) i / outRate)));
        EXPECT_LT (worst, 0.5 * 0.012) << "same phase: the conversion adds no delay";
    }

    // Above the new Nyquist: a 30 kHz tone at -1 dBFS (faded in and out) leaves nothing above
    // -100 dBFS anywhere in the output.
    auto high = sine (30000.0, std::pow (10.0, -1.0 / 20.0), inRate, length);
    const int fade = 4800;
    for (int i = 0; i < fade; ++i)
    {
        const float g = (float) (0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * i / fade));
        high[(size_t) i] *= g;
        high[(size_t) (length - 1 - i)] *= g;
    }
    const auto out = convert (high, 4096);
    float peak = 0.0f;
    for (const float v : out)
        peak = std::max (peak, std::abs (v));
    EXPECT_LT (20.0 * std::log10 (std::max (peak, 1.0e-12f)), -100.0);

    // The blocks it is fed in do not change the output.
    const auto music = sine (440.0, 0.3, inRate, length);
    EXPECT_EQ (convert (music, 4096), convert (music, 333));
}

namespace
{
class DeliveredMasters : public quorvel::test::ToolTestFolder
{
};
} // namespace

TEST_F (DeliveredMasters, ConvertedAndDitheredMastersKeepTheTargetAndTheCeiling)
{
    using quorvel::test::runMasterProgram;
    using quorvel::test::WrittenFileMeter;

    struct Case
    {
        const char* name;
        double inputRate;
        juce::StringArray args;
        const char* extension;
        int bits;
        bool isFloat;
        double fileRate;
        const char* format;
    };
    const Case cases[] = {
        { "96 kHz to 16-bit 44.1 kHz FLAC",
          96000.0,
          { "--bits", "16", "--rate", "44100" },
          ".flac",
          16,
          false,
          44100.0,
          "16-bit, converted to 44.1 kHz, TPDF dither" },
        { "44.1 kHz to 24-bit 48 kHz AIFF", 44100.0, { "--rate", "48000" }, ".aiff", 24, false, 48000.0, "24-bit, converted to 48 kHz" },
        { "48 kHz to float 96 kHz WAV",
          48000.0,
          { "--bits", "32", "--rate", "96000" },
          ".wav",
          32,
          true,
          96000.0,
          "32-bit float, converted to 96 kHz" },
        { "48 kHz, 16-bit noise-shaped WAV",
          48000.0,
          { "--bits", "16", "--noise-shaping" },
          ".wav",
          16,
          false,
          48000.0,
          "16-bit, 48 kHz, noise-shaped TPDF dither" },
    };

    constexpr double seconds = 24.0, target = -11.0, ceiling = -0.5;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto input = quorvel::test::writeAudioFile (folder.getChildFile (juce::String (c.inputRate, 0) + ".wav"),
                                                          quorvel::test::quietIntroLoudChorus (c.inputRate, 2, seconds), c.inputRate);
        const auto output = folder.getChildFile (juce::String ("master") + c.extension);
        const auto json = folder.getChildFile ("report.json");
        auto args = juce::StringArray { input.getFullPathName(), "-o",        output.getFullPathName(), "--force",  "--target",
                                        juce::String (target),   "--ceiling", juce::String (ceiling),   "--report", json.getFullPathName() };
        args.addArray (c.args);
        const auto result = runMasterProgram (args);
        ASSERT_EQ (result.exitCode, 0) << result.output;

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (output));
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->sampleRate, c.fileRate);
        EXPECT_EQ ((int) reader->bitsPerSample, c.bits);
        EXPECT_EQ (reader->usesFloatingPointData, c.isFloat);
        EXPECT_EQ ((double) reader->lengthInSamples, std::round (seconds * c.inputRate * c.fileRate / c.inputRate));
        reader.reset();

        // Measured after conversion and dither, as any meter reads the file.
        const WrittenFileMeter measured (output);
        EXPECT_NEAR (measured.integratedLufs, target, 0.1);
        EXPECT_LE (measured.truePeakDb, ceiling);
        EXPECT_LE (measured.referenceTruePeakDb, ceiling);

        const auto report = juce::JSON::parse (json);
        EXPECT_EQ (report["outputFormat"].toString(), juce::String (c.format));
        EXPECT_EQ ((double) report["outputSampleRate"], c.fileRate);
        EXPECT_TRUE (result.output.contains ("(" + juce::String (c.format) + ")")) << result.output;
    }
}

TEST_F (DeliveredMasters, TheSameFileAndSettingsWriteTheSameBytesAndTheSeedChangesOnlyTheDither)
{
    using quorvel::test::runMasterProgram;
    const auto input = quorvel::test::writeAudioFile (folder.getChildFile ("in.wav"), quorvel::test::denseLoudMix (48000.0, 2, 12.0), 48000.0);
    const auto master = [&] (const juce::String& name, const juce::StringArray& extra)
    {
        const auto out = folder.getChildFile (name);
        auto args = juce::StringArray { input.getFullPathName(), "-o", out.getFullPathName(), "--bits", "16", "--rate", "44100" };
        args.addArray (extra);
        const auto result = runMasterProgram (args);
        EXPECT_EQ (result.exitCode, 0) << result.output;
        juce::MemoryBlock bytes;
        out.loadFileAsData (bytes);
        return bytes;
    };

    const auto first = master ("a.wav", {});
    EXPECT_GT (first.getSize(), 1000u);
    EXPECT_EQ (first, master ("b.wav", {}));
    EXPECT_EQ (first, master ("c.wav", { "--dither", "--dither-seed", "1" }));
    const auto other = master ("d.wav", { "--dither-seed", "2" });
    ASSERT_EQ (other.getSize(), first.getSize());
    EXPECT_NE (other, first);

    // The two differ by the dither alone: a step or two here and there.
    const auto a = quorvel::test::readAudioFile (folder.getChildFile ("a.wav"));
    const auto d = quorvel::test::readAudioFile (folder.getChildFile ("d.wav"));
    float largest = 0.0f;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            largest = std::max (largest, std::abs (a.getSample (ch, i) - d.getSample (ch, i)));
    EXPECT_LE (largest * 32768.0f, 8.0f);
}

// The sound to the bit: material mastered as a host runs the plug-in (the analysis listens to its
// first 20 seconds and applies its proposal, then the whole of it is rendered as a freshly loaded
// instance plays it), compared against checksums of the output samples recorded from an earlier
// build. Any change to the arithmetic of the chain, the analysis or the calibration shows
// here; a change that means to alter the sound records new checksums, and says so.
//
// The checksums are the Release build's (the compiler and its optimisation decide the last bits),
// so the sanitizer builds leave this file out. To record them, run
//   QUORVEL_PRINT_CHECKSUMS=1 build/tests/tools/quorvel_tool_tests --gtest_filter=SoundChecksums.*
// and copy the printed table into `recorded` below (that run prints and fails: it compares nothing).

#include "dsp/MasteringEngine.h"
#include "offline/DemoMix.h"
#include "offline/OfflineAnalysis.h"
#include "offline/OfflineRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <utility>

namespace
{
constexpr double twoPi = 6.283185307179586;

/** A logarithmic sine sweep from 20 Hz to 20 kHz, the right channel 3 dB under the left. */
juce::AudioBuffer<float> sweep (double rate, double seconds)
{
    juce::AudioBuffer<float> audio (2, static_cast<int> (seconds * rate));
    const double k = std::log (20000.0 / 20.0);
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        const double t = i / rate;
        const double phase = twoPi * 20.0 * seconds / k * (std::exp (k * t / seconds) - 1.0);
        const auto v = static_cast<float> (0.5 * std::sin (phase));
        audio.setSample (0, i, v);
        audio.setSample (1, i, 0.708f * v);
    }
    return audio;
}

/** White noise about 18 dB under full scale, the channels independent. */
juce::AudioBuffer<float> noise (double rate, double seconds)
{
    juce::AudioBuffer<float> audio (2, static_cast<int> (seconds * rate));
    std::uint32_t state = 0x9E3779B9u;
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
        {
            state = state * 1664525u + 1013904223u;
            audio.setSample (ch, i, 0.22f * (static_cast<float> (state >> 8) / 8388608.0f - 1.0f));
        }
    return audio;
}

/** FNV-1a over the bits of every output sample, channel after channel. */
std::uint64_t checksum (const juce::AudioBuffer<float>& audio)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            std::uint32_t bits = 0;
            const float sample = audio.getSample (ch, i);
            std::memcpy (&bits, &sample, sizeof (bits));
            for (int b = 0; b < 4; ++b)
            {
                hash ^= (bits >> (8 * b)) & 0xffu;
                hash *= 0x100000001b3ull;
            }
        }
    return hash;
}

/** The mix as a host plays it while a user and its automation move every setting: host blocks of
    changing sizes, a new step of settings every 0.4 s (gain match and bypass switched on and off,
    the tone, dynamics, de-esser, width, amount, trim, style, target and ceiling moved), the pass
    measured throughout. */
juce::AudioBuffer<float> automatedMaster (const juce::AudioBuffer<float>& input, double rate)
{
    auto engine = std::make_unique<quorvel::MasteringEngine>();
    quorvel::SettingsSnapshot settings;
    settings.calibration = -20.0f;
    engine->prepare (rate, 1024, input.getNumChannels(), settings);
    engine->setPassesMeasured (true);

    auto output = input;
    std::uint32_t state = 12345u;
    const auto next = [&state] (std::uint32_t range)
    {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % range;
    };
    const int stepLength = static_cast<int> (0.4 * rate);
    int step = -1;
    for (int start = 0; start < output.getNumSamples();)
    {
        if (start / stepLength != step)
        {
            step = start / stepLength;
            switch (step % 8)
            {
                case 0: settings.match = ! settings.match; break;
                case 1: settings.bass = -6.0f + (float) next (13); settings.treble = -6.0f + (float) next (13); break;
                case 2: settings.dynamics = (float) next (101); settings.deess = (float) next (101); break;
                case 3: settings.bypass = ! settings.bypass; break;
                case 4: settings.width = 50.0f + (float) next (101); settings.amount = (float) next (101); break;
                case 5: settings.input = -6.0f + (float) next (13); settings.style = (int) next (3); settings.presence = -3.0f + (float) next (7); break;
                case 6: settings.ceiling = -3.0f + 0.5f * (float) next (6); settings.target = -16.0f + (float) next (9); break;
                default: settings.mids = -3.0f + (float) next (7); settings.highpass = 20.0f + (float) next (200); break;
            }
        }
        const int n = std::min (1 + (int) next (1024), output.getNumSamples() - start);
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), output.getNumChannels(), start, n);
        engine->processBlock (block, settings);
        start += n;
    }
    return output;
}

struct Recorded
{
    const char* material;
    double rate;
    std::uint64_t checksum;
};

// Under automation (recorded before the block path's loops were rearranged for speed).
const Recorded recordedUnderAutomation[] = {
    { "demo", 44100.0, 0x8d92cf0898e35396ull },
    { "mono sweep", 48000.0, 0x75c7ec63e4e82f51ull },
    { "noise", 96000.0, 0x2e0d105b751d697cull },
};

// Recorded before the sources were rearranged into their present layers (Release, gcc 12, x86-64).
const Recorded recorded[] = {
    { "demo", 44100.0, 0xa69d48b76f880baeull }, { "sweep", 44100.0, 0x990d9bddde4a2804ull }, { "noise", 44100.0, 0x1752badfe549f7dcull },
    { "demo", 96000.0, 0x2bd8cc535d06a83aull }, { "sweep", 96000.0, 0xa75275684099a469ull }, { "noise", 96000.0, 0x6cdeee24ddc0b38dull },
};
} // namespace

/** Masters each recorded material with `master` (the output and a note for a failure) and
    compares its checksum, or prints a table of new ones when QUORVEL_PRINT_CHECKSUMS is set (that
    run fails: it compares nothing). */
template <size_t count>
void checkAgainst (const Recorded (&recordedTable)[count],
                   const std::function<std::pair<juce::AudioBuffer<float>, juce::String> (const juce::String& material, double rate)>& master)
{
    const bool print = std::getenv ("QUORVEL_PRINT_CHECKSUMS") != nullptr;
    std::ostringstream table;

    for (const auto& r : recordedTable)
    {
        const juce::String material (r.material);
        SCOPED_TRACE (material + " at " + juce::String (r.rate) + " Hz");
        const auto [output, note] = master (material, r.rate);
        const auto sum = checksum (output);
        table << "    { \"" << r.material << "\", " << std::fixed << std::setprecision (1) << r.rate << ", 0x" << std::hex << sum << std::dec
              << "ull },\n";
        if (! print)
            EXPECT_EQ (sum, r.checksum) << note;
    }

    if (print)
    {
        std::cout << table.str() << std::flush;
        FAIL() << "QUORVEL_PRINT_CHECKSUMS is set: the checksums were printed above, not compared";
    }
}

TEST (SoundChecksums, MastersOfDemoSweepAndNoiseAreTheRecordedOnesToTheBit)
{
    checkAgainst (recorded,
                  [] (const juce::String& material, double rate)
                  {
                      const auto input = material == "demo" ? quorvel::offline::makeDemoMix (rate, 30.0)
                          : material == "sweep"             ? sweep (rate, 24.0)
                                                            : noise (rate, 24.0);

                      using quorvel::offline::OfflineRenderer;
                      quorvel::SavedSettings settings;
                      const auto analysis = quorvel::offline::OfflineAnalysis::run (settings, rate, 2, OfflineRenderer::memorySource (input));
                      EXPECT_EQ (analysis.state, quorvel::AnalysisState::ready);
                      OfflineRenderer::RenderStatistics statistics;
                      auto output = OfflineRenderer::render (settings.snapshot(), rate, input, statistics);
                      EXPECT_EQ (output.getNumSamples(), input.getNumSamples());
                      return std::make_pair (std::move (output), "calibration " + juce::String (analysis.calibrationAfter));
                  });
}

TEST (SoundChecksums, MastersUnderAutomationAreTheRecordedOnesToTheBit)
{
    checkAgainst (recordedUnderAutomation,
                  [] (const juce::String& material, double rate)
                  {
                      juce::AudioBuffer<float> input;
                      if (material == "demo")
                          input = quorvel::offline::makeDemoMix (rate, 20.0);
                      else if (material == "noise")
                          input = noise (rate, 12.0);
                      else
                      {
                          const auto stereo = sweep (rate, 12.0);
                          input.setSize (1, stereo.getNumSamples());
                          input.copyFrom (0, 0, stereo, 0, 0, stereo.getNumSamples());
                      }
                      return std::make_pair (automatedMaster (input, rate), juce::String());
                  });
}

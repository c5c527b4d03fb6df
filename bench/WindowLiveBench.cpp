// The window while audio runs: the spectrum step (four 4096-point transforms on every second
// tick) alone, and a whole timer tick with the painting it asks for, against a full paint.

#include "editor/QuorvelEditor.h"
#include "editor/SpectrumAnalyser.h"
#include "shell/QuorvelProcessor.h"

#include "TurnTiming.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
juce::AudioBuffer<float> makeMusic (int samples)
{
    juce::AudioBuffer<float> audio (2, samples);
    for (int i = 0; i < samples; ++i)
    {
        const double t = i / 48000.0;
        const auto v = static_cast<float> (0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t)
                                           + 0.1 * std::sin (2.0 * juce::MathConstants<double>::pi * 3150.0 * t));
        audio.setSample (0, i, v);
        audio.setSample (1, i, 0.9f * v);
    }
    return audio;
}

// One computing spectrum step: reading one tick's worth of frames and the transforms.
void spectrumStep (benchmark::State& state)
{
    quorvel::SpectrumAnalyser analyser;
    auto scope = std::make_unique<quorvel::ScopeFrames>();
    scope->setWatched (true);
    const auto music = makeMusic (8192);
    int position = 0;

    juce::AudioBuffer<float> input (2, 1600), output (2, 1600);
    const auto push = [&] (int count)
    {
        input.setSize (2, count, false, false, true);
        output.setSize (2, count, false, false, true);
        for (int i = 0; i < count; ++i, ++position)
        {
            const auto x = music.getSample (0, position % 8192);
            for (int ch = 0; ch < 2; ++ch)
            {
                input.setSample (ch, i, x);
                output.setSample (ch, i, 0.5f * x);
            }
        }
        scope->push (input, output, 2, count);
    };

    double now = 0.0;
    push (4096);
    analyser.tick (*scope, 48000.0, now, 10.7);

    // Only the window's work is timed: filling the FIFO is the audio thread's.
    for (auto _ : state)
    {
        state.PauseTiming();
        push (1600);
        state.ResumeTiming();
        now += 33.3;
        analyser.tick (*scope, 48000.0, now, 10.7); // even: computes

        state.PauseTiming();
        push (1600);
        now += 33.3;
        analyser.tick (*scope, 48000.0, now, 10.7); // odd: drains only
        state.ResumeTiming();
    }
}

// A tick's work and the painting it asks for (its areas painted again over the image a display
// keeps), in turns with one full paint of the window drawn afresh, at 900 x 600 with live meters
// and spectra: "cost" is the tick's time over the full paint's. The audio the tick finds is
// processed between ticks, untimed.
void tickAndRepaint (benchmark::State& state)
{
    quorvel::QuorvelProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    quorvel::QuorvelEditor editor (processor);
    editor.setSize (900, 600);

    const auto music = makeMusic (48000);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    int position = 0;
    const auto playOneTick = [&]
    {
        for (int b = 0; b < 3; ++b, position = (position + 512) % (48000 - 512))
        {
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, music, ch, position, 512);
            processor.processBlock (block, midi);
        }
    };

    for (int i = 0; i < 20; ++i)
    {
        playOneTick();
        editor.runTimerTick();
    }

    juce::Image shown (juce::Image::RGB, 900, 600, true, juce::SoftwareImageType());
    {
        juce::Graphics g (shown);
        editor.paintEntireComponent (g, false);
    }
    juce::Image full (juce::Image::RGB, 900, 600, true, juce::SoftwareImageType());

    const auto medians = quorvel::bench::timeInTurns (
        state, 8,
        [&]
        {
            editor.runTimerTick();
            juce::Graphics g (shown);
            for (const auto& area : editor.getRepaintedAreas())
            {
                juce::Graphics::ScopedSaveState saved (g);
                if (g.reduceClipRegion (area))
                    editor.paintEntireComponent (g, false);
            }
        },
        [&]
        {
            editor.setPaintsFromLayers (false);
            juce::Graphics g (full);
            editor.paintEntireComponent (g, false);
            editor.setPaintsFromLayers (true);
        },
        playOneTick);

    state.counters["tick_ms"] = 1000.0 * medians.work;
    state.counters["full_paint_ms"] = 1000.0 * medians.reference;
    state.counters["cost"] = medians.work / medians.reference;
}
} // namespace

BENCHMARK (spectrumStep)->Unit (benchmark::kMillisecond);
BENCHMARK (tickAndRepaint)->Unit (benchmark::kMillisecond);

// One full paint of the plug-in window with JUCE's software renderer: the faceplate, every knob,
// button, value display and link, at the design size and the largest size, drawn afresh and drawn
// from the image of its unchanging layers (as a window paints once that image exists). The parts
// are also timed alone to show where a paint drawn afresh spends its time.

#include "editor/DrawingHelpers.h"
#include "editor/QuorvelEditor.h"
#include "editor/QuorvelLookAndFeel.h"
#include "shell/QuorvelProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
/** JUCE's GUI support, set up once for the benchmark program. */
void ensureJuceGui()
{
    static juce::ScopedJuceInitialiser_GUI juceGui;
}

void fullPaint (benchmark::State& state, int width, int height, bool fromLayers)
{
    ensureJuceGui();
    quorvel::QuorvelProcessor processor;
    quorvel::QuorvelEditor editor (processor);
    editor.setSize (width, height);
    editor.runTimerTick();
    editor.setPaintsFromLayers (fromLayers);

    juce::Image image (juce::Image::RGB, width, height, true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g (image);
        editor.paintEntireComponent (g, false);
        benchmark::ClobberMemory();
    }
}

void faceplateOnly (benchmark::State& state, int width, int height)
{
    ensureJuceGui();
    const auto scale = static_cast<float> (width) / 900.0f;
    juce::Image image (juce::Image::RGB, width, height, true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        quorvel::drawPanel (g, { 16.0f, 12.0f, 868.0f, 576.0f });
        benchmark::ClobberMemory();
    }
}

void oneKnob (benchmark::State& state, int width, int height)
{
    ensureJuceGui();
    quorvel::QuorvelLookAndFeel lookAndFeel;
    juce::Slider knob;
    knob.setLookAndFeel (&lookAndFeel);
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 96, 22);
    knob.setRotaryParameters (1.25f * juce::MathConstants<float>::pi, 2.75f * juce::MathConstants<float>::pi, true);
    knob.setRange (-20.0, -6.0, 0.1);
    knob.setValue (-14.0);
    knob.setSize (width, height);

    juce::Image image (juce::Image::RGB, width, height, true, juce::SoftwareImageType());
    for (auto _ : state)
    {
        juce::Graphics g (image);
        knob.paintEntireComponent (g, false);
        benchmark::ClobberMemory();
    }
    knob.setLookAndFeel (nullptr);
}
} // namespace

BENCHMARK_CAPTURE (fullPaint, editor_900x600_afresh, 900, 600, false)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (fullPaint, editor_1350x900_afresh, 1350, 900, false)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (fullPaint, editor_900x600_from_layers, 900, 600, true)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (fullPaint, editor_1350x900_from_layers, 1350, 900, true)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (faceplateOnly, faceplate_900x600, 900, 600)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (faceplateOnly, faceplate_1350x900, 1350, 900)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (oneKnob, knob_114x139, 114, 139)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (oneKnob, knob_171x208, 171, 208)->Unit (benchmark::kMillisecond);

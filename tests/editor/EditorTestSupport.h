#pragma once

#include "editor/QuorvelEditor.h"
#include "shell/ParameterIds.h"
#include "shell/QuorvelProcessor.h"
#include "support/ComponentRenderer.h"
#include "support/DrawingRecorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace quorvel::test
{
/** A processor with an open window, as a host would hold them. */
class EditorFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor = std::make_unique<QuorvelProcessor>();
        editor = std::make_unique<QuorvelEditor> (*processor);
        // The window's time stands still unless a test moves it: a loaded machine's pauses
        // between blocks and ticks must not read as audio that stopped.
        editor->setClock ([this] { return nowMs; });
    }

    void TearDown() override
    {
        editor.reset();
        processor.reset();
    }

    juce::RangedAudioParameter& parameter (const char* id) { return *processor->getParameterTree().getParameter (id); }
    float rawValue (const char* id) { return processor->getParameterTree().getRawParameterValue (id)->load(); }

    /** Records one paint of the whole window (children included). */
    DrawingRecorder recordPaint()
    {
        DrawingRecorder recorder;
        juce::Graphics g (recorder);
        editor->paintEntireComponent (g, false);
        return recorder;
    }

    /** Prepares the processor and runs one block of quiet noise through it. */
    void prepareAndProcessBlock()
    {
        if (! processor->isPrepared())
            processor->prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::Random random (7);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (ch, i, 0.1f * (random.nextFloat() - 0.5f));
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
    }

    std::unique_ptr<QuorvelProcessor> processor;
    std::unique_ptr<QuorvelEditor> editor;
    double nowMs = 0.0;
};

/** The pixel bounds of a design rectangle: scaled, offset and rounded to nearest with halves to even. */
inline juce::Rectangle<int> designToPixels (juce::Rectangle<float> design, float scale, float offsetX, float offsetY)
{
    const auto round = [] (float v) { return static_cast<int> (std::nearbyint (v)); };
    return { round (design.getX() * scale + offsetX), round (design.getY() * scale + offsetY), round (design.getWidth() * scale),
             round (design.getHeight() * scale) };
}

/** A synthetic mouse event at a position of a component. */
inline juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<float> position, int clicks = 1)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (source, position, juce::ModifierKeys::leftButtonModifier, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component, now,
                             position, now, clicks, false);
}
} // namespace quorvel::test

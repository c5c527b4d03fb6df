#include "app/OverviewDisplay.h"

#include "editor/FontOptions.h"
#include "editor/Palette.h"

namespace quorvel::app
{
namespace
{
    // The loudness line spans -40 to 0 LUFS over the height.
    float loudnessY (float lufs, juce::Rectangle<float> area)
    {
        const float t = juce::jlimit (0.0f, 1.0f, (lufs + 40.0f) / 40.0f);
        return area.getBottom() - t * area.getHeight();
    }
} // namespace

OverviewDisplay::OverviewDisplay (MasteringSession& s)
    : session (s)
{
    setOpaque (true);
    startTimerHz (30);
}

juce::int64 OverviewDisplay::sampleAt (float x) const noexcept
{
    const auto length = session.getPlayback().getLength();
    const float w = (float) std::max (1, getWidth());
    return juce::jlimit<juce::int64> (0, length, (juce::int64) ((double) juce::jlimit (0.0f, w, x) / w * (double) length));
}

float OverviewDisplay::xOf (juce::int64 sample) const noexcept
{
    const auto length = session.getPlayback().getLength();
    return length > 0 ? (float) ((double) sample / (double) length * getWidth()) : 0.0f;
}

void OverviewDisplay::timerCallback()
{
    const auto position = session.getPlayback().getPosition();
    if (position != shownPosition)
    {
        shownPosition = position;
        repaint();
    }
}

void OverviewDisplay::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    g.fillAll (ink);
    const auto* mix = session.getMix();
    if (mix == nullptr)
    {
        g.setColour (stone);
        g.setFont (makeFont ({ "Arial", 15.0f, juce::Font::plain }));
        g.drawText ("Open a mix (WAV, AIFF, FLAC, Ogg Vorbis or MP3) or drop it here", getLocalBounds(), juce::Justification::centred);
        return;
    }

    // The loop region under everything, the waveform, the loudness line over it, the position.
    const auto loop = session.getPlayback().getLoop();
    if (! loop.isEmpty())
    {
        g.setColour (amber.withAlpha (0.18f));
        g.fillRect (juce::Rectangle<float>::leftTopRightBottom (xOf (loop.getStart()), 0.0f, xOf (loop.getEnd()), area.getBottom()));
    }
    paintOutline (g, *mix, area);
    paintShortTermLoudness (g, *mix, area);

    const float x = xOf (session.getPlayback().getPosition());
    g.setColour (ivory);
    g.fillRect (x - 0.5f, 0.0f, 1.5f, area.getHeight());
}

void OverviewDisplay::paintOutline (juce::Graphics& g, const MixFile& mix, juce::Rectangle<float> area) const
{
    // One bar per pixel column: the largest magnitude of the stretch of the mix it covers.
    const auto& outline = mix.getOutline();
    const float mid = area.getCentreY(), half = area.getHeight() * 0.45f;
    g.setColour (stone.withAlpha (0.75f));
    const int width = getWidth();
    for (int x = 0; x < width; ++x)
    {
        const auto from = (size_t) ((juce::int64) x * (juce::int64) outline.size() / width);
        const auto to = std::max (from + 1, (size_t) ((juce::int64) (x + 1) * (juce::int64) outline.size() / width));
        float peak = 0.0f;
        for (auto i = from; i < to && i < outline.size(); ++i)
            peak = std::max (peak, outline[i]);
        const float h = std::min (1.0f, peak) * half;
        g.fillRect ((float) x, mid - h, 1.0f, std::max (1.0f, 2.0f * h));
    }
}

void OverviewDisplay::paintShortTermLoudness (juce::Graphics& g, const MixFile& mix, juce::Rectangle<float> area) const
{
    const auto& shortTerm = mix.getMeasurements().shortTermLufs;
    if (! shortTerm.empty())
    {
        juce::Path line;
        bool started = false;
        const int width = getWidth();
        for (size_t i = 0; i < shortTerm.size(); ++i)
        {
            if (shortTerm[i] <= -99.0f)
            {
                started = false;
                continue;
            }
            const float x = (float) ((double) (i + 1) / (double) shortTerm.size() * width);
            const float y = loudnessY (shortTerm[i], area);
            if (started)
                line.lineTo (x, y);
            else
                line.startNewSubPath (x, y);
            started = true;
        }
        g.setColour (amber);
        g.strokePath (line, juce::PathStrokeType (1.5f));
    }

    g.setColour (ivory.withAlpha (0.8f));
    g.setFont (makeFont ({ "Arial", 12.0f, juce::Font::plain }));
    g.drawText ("SHORT-TERM LOUDNESS  -40 ... 0 LUFS", area.reduced (6.0f, 3.0f), juce::Justification::topRight);
}

void OverviewDisplay::mouseDown (const juce::MouseEvent& e)
{
    dragFrom = sampleAt ((float) e.x);
    dragging = false;
}

void OverviewDisplay::mouseDrag (const juce::MouseEvent& e)
{
    if (dragFrom < 0 || (! dragging && std::abs (e.getDistanceFromDragStartX()) < 4))
        return;
    dragging = true;
    const auto here = sampleAt ((float) e.x);
    session.getPlayback().setLoop (std::min (dragFrom, here), std::max (dragFrom, here));
    repaint();
}

void OverviewDisplay::mouseUp (const juce::MouseEvent& e)
{
    if (! dragging && dragFrom >= 0)
        session.getPlayback().seek (sampleAt ((float) e.x));
    else if (dragging)
    {
        // A new loop plays from its start.
        const auto loop = session.getPlayback().getLoop();
        if (! loop.isEmpty())
            session.getPlayback().seek (loop.getStart());
    }
    dragFrom = -1;
    dragging = false;
    repaint();
}

void OverviewDisplay::mouseDoubleClick (const juce::MouseEvent&)
{
    session.getPlayback().setLoop (0, 0);
    repaint();
}
} // namespace quorvel::app

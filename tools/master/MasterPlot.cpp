#include "master/MasterPlot.h"

#include <cmath>

namespace quorvel::tools
{
namespace
{
    const juce::Colour background (0xff1d1c1b), panel (0xff2a2826), grid (0x30ffffff), text (0xffe8e2d6);
    const juce::Colour inputColour (0xff8fb3d9), outputColour (0xffe8a13a), targetColour (0xff7fd37f), ceilingColour (0xffff6153),
        referenceColour (0xffd08fe0);

    // The reference's spectrum is drawn at the output's loudness: the picture compares balance.
    const offline::ReferenceProfile* drawnReference (const MasterReport& r)
    {
        return r.reference.has_value() && ! r.reference->reference.spectrumDb.empty() && r.output.integratedLufs > -99.0 ? &r.reference->reference
                                                                                                                         : nullptr;
    }

    juce::Font plotFont (float height, bool bold = false)
    {
        return juce::Font (juce::Font::getDefaultSansSerifFontName(), height, bold ? juce::Font::bold : juce::Font::plain);
    }

    void drawFrame (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& title)
    {
        g.setColour (panel);
        g.fillRoundedRectangle (area.expanded (10.0f, 30.0f).withTrimmedBottom (-8.0f), 6.0f);
        g.setColour (text);
        g.setFont (plotFont (17.0f, true));
        g.drawText (title, area.withY (area.getY() - 28.0f).withHeight (22.0f), juce::Justification::centredLeft);
    }

    juce::Path tracePath (const std::vector<float>& values, juce::Rectangle<float> area, float minValue, float maxValue,
                          const std::function<float (int)>& xOf)
    {
        juce::Path p;
        bool started = false;
        for (int i = 0; i < (int) values.size(); ++i)
        {
            const float v = juce::jlimit (minValue, maxValue, values[(size_t) i]);
            const float x = xOf (i);
            if (x < area.getX() || x > area.getRight())
                continue;
            const float y = juce::jmap (v, minValue, maxValue, area.getBottom(), area.getY());
            if (! started)
                p.startNewSubPath (x, y);
            else
                p.lineTo (x, y);
            started = true;
        }
        return p;
    }

    void drawSpectra (juce::Graphics& g, juce::Rectangle<float> area, const MasterReport& r)
    {
        drawFrame (g, area, "Spectrum (average)");
        const float minDb = -100.0f, maxDb = 0.0f;
        const double minHz = 20.0, maxHz = 20000.0;
        const auto xOfHz = [&] (double hz) { return area.getX() + area.getWidth() * (float) (std::log (hz / minHz) / std::log (maxHz / minHz)); };

        g.setFont (plotFont (12.0f));
        for (const double hz : { 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0 })
        {
            const float x = xOfHz (hz);
            g.setColour (grid);
            g.drawVerticalLine ((int) x, area.getY(), area.getBottom());
            g.setColour (text.withAlpha (0.6f));
            g.drawText (hz >= 1000.0 ? juce::String (hz / 1000.0) + "k" : juce::String ((int) hz), (int) x - 20, (int) area.getBottom() + 2, 40, 14,
                        juce::Justification::centred);
        }
        for (float db = minDb; db <= maxDb; db += 20.0f)
        {
            const float y = juce::jmap (db, minDb, maxDb, area.getBottom(), area.getY());
            g.setColour (grid);
            g.drawHorizontalLine ((int) y, area.getX(), area.getRight());
            g.setColour (text.withAlpha (0.6f));
            g.drawText (juce::String ((int) db) + " dB", (int) area.getX() - 58, (int) y - 7, 52, 14, juce::Justification::centredRight);
        }

        const auto binXAt = [&] (double sampleRate, size_t bins)
        {
            const double binHz = sampleRate / (2.0 * (double) bins);
            return [&, binHz] (int i) { return i == 0 ? area.getX() - 1.0f : xOfHz (std::max (minHz * 0.99, i * binHz)); };
        };
        const auto binX = [&] (const offline::AudioMeasurements& m) { return binXAt (m.sampleRate, m.spectrumDb.size()); };

        if (const auto* reference = drawnReference (r))
        {
            auto matched = reference->spectrumDb;
            const auto shift = (float) (r.output.integratedLufs - reference->integratedLufs);
            for (auto& db : matched)
                db += shift;
            g.setColour (referenceColour);
            g.strokePath (tracePath (matched, area, minDb, maxDb, binXAt (reference->sampleRate, matched.size())), juce::PathStrokeType (1.5f));
        }

        g.setColour (inputColour);
        g.strokePath (tracePath (r.input.spectrumDb, area, minDb, maxDb, binX (r.input)), juce::PathStrokeType (1.5f));
        g.setColour (outputColour);
        g.strokePath (tracePath (r.output.spectrumDb, area, minDb, maxDb, binX (r.output)), juce::PathStrokeType (2.0f));
    }

    void drawLoudness (juce::Graphics& g, juce::Rectangle<float> area, const MasterReport& r)
    {
        drawFrame (g, area, "Short-term loudness and output true peak over time");
        const float minDb = -40.0f, maxDb = 3.0f;
        const double seconds = std::max (1.0, r.durationSeconds);
        const auto xOf = [&] (int step)
        { return area.getX() + area.getWidth() * (float) (step * offline::AudioMeasurements::stepSeconds / seconds); };
        const auto yOf = [&] (float db) { return juce::jmap (juce::jlimit (minDb, maxDb, db), minDb, maxDb, area.getBottom(), area.getY()); };

        g.setFont (plotFont (12.0f));
        const double tick = seconds > 120.0 ? 30.0 : (seconds > 40.0 ? 10.0 : 5.0);
        for (double t = 0.0; t <= seconds; t += tick)
        {
            const float x = area.getX() + area.getWidth() * (float) (t / seconds);
            g.setColour (grid);
            g.drawVerticalLine ((int) x, area.getY(), area.getBottom());
            g.setColour (text.withAlpha (0.6f));
            g.drawText (juce::String ((int) t) + " s", (int) x - 20, (int) area.getBottom() + 2, 40, 14, juce::Justification::centred);
        }
        for (float db = minDb; db <= 0.0f; db += 10.0f)
        {
            g.setColour (grid);
            g.drawHorizontalLine ((int) yOf (db), area.getX(), area.getRight());
            g.setColour (text.withAlpha (0.6f));
            g.drawText (juce::String ((int) db), (int) area.getX() - 58, (int) yOf (db) - 7, 52, 14, juce::Justification::centredRight);
        }

        g.setColour (outputColour.withAlpha (0.35f));
        g.strokePath (tracePath (r.output.truePeakDb, area, minDb, maxDb, xOf), juce::PathStrokeType (1.0f));
        g.setColour (inputColour);
        g.strokePath (tracePath (r.input.shortTermLufs, area, minDb, maxDb, xOf), juce::PathStrokeType (1.5f));
        g.setColour (outputColour);
        g.strokePath (tracePath (r.output.shortTermLufs, area, minDb, maxDb, xOf), juce::PathStrokeType (2.0f));

        const float dashes[] = { 8.0f, 5.0f };
        const auto dashedLine = [&] (float db, juce::Colour colour, const juce::String& label)
        {
            g.setColour (colour);
            g.drawDashedLine (juce::Line<float> (area.getX(), yOf (db), area.getRight(), yOf (db)), dashes, 2, 1.5f);
            g.drawText (label, (int) area.getRight() - 220, (int) yOf (db) - 16, 216, 14, juce::Justification::centredRight);
        };
        dashedLine (r.target, targetColour, "target " + juce::String (r.target, 1) + " LUFS");
        dashedLine (r.ceiling, ceilingColour, "ceiling " + juce::String (r.ceiling, 1) + " dBTP");
    }
} // namespace

juce::Image drawMasterPlot (const MasterReport& r)
{
    juce::Image image (juce::Image::ARGB, masterPlotWidth, masterPlotHeight, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (background);

    g.setColour (text);
    g.setFont (plotFont (20.0f, true));
    const int legendX = drawnReference (r) != nullptr ? 635 : 820;
    g.drawText ("Quorvel master: " + r.inputName, 20, 10, legendX - 60, 28, juce::Justification::centredLeft);

    // Legend.
    g.setFont (plotFont (14.0f));
    std::vector<std::pair<juce::Colour, juce::String>> legend {
        { inputColour, "input " + (r.input.integratedLufs > -99.0 ? juce::String (r.input.integratedLufs, 1) + " LUFS" : juce::String ("--")) },
        { outputColour, "output " + (r.output.integratedLufs > -99.0 ? juce::String (r.output.integratedLufs, 1) + " LUFS" : juce::String ("--")) },
    };
    if (const auto* reference = drawnReference (r))
        legend.push_back ({ referenceColour, "reference " + juce::String (reference->integratedLufs, 1) + " LUFS" });
    int x = legendX;
    for (const auto& [colour, label] : legend)
    {
        g.setColour (colour);
        g.fillRect (x, 19, 22, 4);
        g.setColour (text);
        g.drawText (label, x + 28, 10, 150, 22, juce::Justification::centredLeft);
        x += 185;
    }

    drawSpectra (g, { 80.0f, 90.0f, 1090.0f, 270.0f }, r);
    drawLoudness (g, { 80.0f, 460.0f, 1090.0f, 290.0f }, r);
    return image;
}
} // namespace quorvel::tools

// The window drawn from the image of its unchanging layers, and painted again only where a tick
// changed something, looks pixel for pixel like a full paint drawn afresh.

#include "EditorTestSupport.h"

#include "analysis/AnalysisTypes.h"
#include "support/AnalysisFixtures.h"
#include "support/ProcessorHarness.h"

using namespace quorvel;
using namespace quorvel::test;

namespace
{
/** The window as a display of that scale shows it: an image of scale x its size, the component
    painted with that transform. */
juce::Image renderAt (QuorvelEditor& editor, float scale, bool fromLayers)
{
    editor.setPaintsFromLayers (fromLayers);
    juce::Image image (juce::Image::ARGB, juce::roundToInt (static_cast<float> (editor.getWidth()) * scale),
                       juce::roundToInt (static_cast<float> (editor.getHeight()) * scale), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    editor.paintEntireComponent (g, false);
    editor.setPaintsFromLayers (true);
    return image;
}

int differingPixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return a.getWidth() * a.getHeight();

    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    int differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (da.getPixelColour (x, y) != db.getPixelColour (x, y))
                ++differing;
    return differing;
}

void feed (QuorvelProcessor& processor, const juce::AudioBuffer<float>& music, int blocks, int& position)
{
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block (2, 512);
    for (int b = 0; b < blocks; ++b, position += 512)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < 512; ++k)
                block.setSample (ch, k, music.getSample (ch, (position + k) % music.getNumSamples()));
        processor.processBlock (block, midi);
    }
}
} // namespace

TEST (LayeredPaint, LooksLikeAFullPaintInEveryStateAndAtEveryScale)
{
    constexpr double rate = 16000.0;
    ProcessorHarness h (2, rate, 512);
    const auto music = bandSplitSection (0.3, 0.5, 0.2, rate, 2, 20.0, -20.0f);
    QuorvelEditor editor (*h);
    editor.setClock ([] { return 0.0; });
    int position = 0;

    const auto expectSameAtEveryScale = [&] (const char* state)
    {
        for (const float scale : { 1.0f, 1.25f, 1.5f, 2.0f })
        {
            SCOPED_TRACE (juce::String (state) + " at scale " + juce::String (scale));
            const auto layered = renderAt (editor, scale, true);
            const auto afresh = renderAt (editor, scale, false);
            SaveRenderOnFailure keepLayered (layered, "layered"), keepAfresh (afresh, "afresh");
            EXPECT_EQ (differingPixels (layered, afresh), 0);
        }
    };

    feed (*h, music, 20, position);
    for (int i = 0; i < 4; ++i)
        editor.runTimerTick();
    expectSameAtEveryScale ("idle with audio");

    ASSERT_TRUE (h->requestAnalysis());
    feed (*h, music, 40, position);
    editor.runTimerTick();
    ASSERT_EQ (h->getAnalysisState(), (int) AnalysisState::listening);
    expectSameAtEveryScale ("listening, knobs locked");

    feed (*h, music, h->getCaptureLength() / 512 + 1, position);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return h->getAnalysisState() == (int) AnalysisState::ready; }));
    editor.runTimerTick();
    editor.showPage (1);
    expectSameAtEveryScale ("ready, advanced page");

    editor.showPage (0);
    editor.getMainPageButton().setState (juce::Button::buttonOver);
    expectSameAtEveryScale ("hover on a button");
    editor.getMainPageButton().setState (juce::Button::buttonNormal);

    editor.setSize (1200, 800);
    editor.getAboutButton().onClick();
    expectSameAtEveryScale ("about panel over a larger window");
}

TEST (LayeredPaint, ATickPaintsAgainEverythingItChanged)
{
    // The image a display keeps, painted again only inside the areas a tick asked for, equals a
    // full paint of the new state drawn afresh. (Buttons and knobs paint themselves again when
    // they change; the ticks here change them only together with the lock, which paints all.)
    constexpr double rate = 16000.0;
    ProcessorHarness h (2, rate, 512);
    const auto music = bandSplitSection (0.3, 0.5, 0.2, rate, 2, 20.0, -12.0f);
    QuorvelEditor editor (*h);
    double now = 0.0;
    editor.setClock ([&now] { return now; });
    int position = 0;

    for (const float scale : { 1.0f, 1.5f })
    {
        SCOPED_TRACE (scale);
        editor.runTimerTick();
        auto shown = renderAt (editor, scale, true);

        for (int tick = 0; tick < 40; ++tick)
        {
            if (tick == 12)
                ASSERT_TRUE (h->requestAnalysis());
            if (tick == 30)
                h->cancelAnalysis();
            // The last ticks get no audio: the curves fall, then the meters take the audio as gone.
            feed (*h, music, tick < 36 ? 3 : 0, position);
            now += tick < 36 ? 33.0 : 200.0;
            editor.runTimerTick();

            juce::Graphics g (shown);
            for (const auto& area : editor.getRepaintedAreas())
            {
                juce::Graphics::ScopedSaveState state (g);
                g.addTransform (juce::AffineTransform::scale (scale));
                if (g.reduceClipRegion (area))
                    editor.paintEntireComponent (g, false);
            }

            const auto afresh = renderAt (editor, scale, false);
            SaveRenderOnFailure keepShown (shown, "shown-" + juce::String (tick)), keepAfresh (afresh, "afresh-" + juce::String (tick));
            ASSERT_EQ (differingPixels (shown, afresh), 0) << "after tick " << tick << " areas " << editor.getRepaintedAreas().getBounds().toString();
        }
    }
}

#include "app/MeterStrip.h"

#include "editor/FontOptions.h"
#include "editor/Palette.h"

namespace quorvel::app
{
namespace
{
    juce::String reading (float value, const char* unit)
    {
        return value > -99.0f ? juce::String (value, 1) + " " + unit : juce::String ("--");
    }
} // namespace

MeterStrip::MeterStrip (MasteringSession& s)
    : session (s)
{
    setOpaque (true);
    setTitle ("Meters");
    startTimerHz (10);
}

juce::StringArray MeterStrip::describe() const
{
    juce::StringArray texts;
    const float gain = session.getMatchGainDb();
    texts.add (session.isComparing() ? "ORIGINAL " + juce::String (gain >= 0.0f ? "+" : "") + juce::String (gain, 1) + " dB (matched)"
                                     : juce::String ("MASTER"));
    const auto heard = session.getPlayback().getMeter().read();
    texts.add ("Integrated " + reading (heard.integratedLufs, "LUFS"));
    texts.add ("Short-term " + reading (heard.shortTermLufs, "LUFS"));
    texts.add ("True peak " + reading (heard.truePeakDb, "dBTP"));

    juce::String whole;
    switch (session.getLoudness())
    {
        case MasteringSession::Loudness::measuring:
        {
            const auto* job = session.getCalibrationJob();
            whole = "Whole master: rendering"
                + (job != nullptr && job->getStage().isNotEmpty() ? " (" + job->getStage().toLowerCase() + ")" : juce::String());
            break;
        }
        case MasteringSession::Loudness::onTarget:
            whole = "Whole master: " + juce::String (session.getMasterLufs(), 1) + " LUFS, on target";
            break;
        case MasteringSession::Loudness::notReached:
        case MasteringSession::Loudness::overCeiling:
            whole = "Whole master: " + juce::String (session.getMasterLufs(), 1) + " LUFS, " + session.getLoudnessNote();
            break;
        case MasteringSession::Loudness::failed:
            whole = "Whole master: not measured (" + session.getLoudnessNote() + ")";
            break;
        case MasteringSession::Loudness::unknown:
            whole = session.getMix() != nullptr ? juce::String ("Whole master: not measured yet") : juce::String();
            break;
    }
    texts.add (whole);
    return texts;
}

void MeterStrip::timerCallback()
{
    auto now = describe();
    if (now != shown)
    {
        shown = std::move (now);
        setDescription (shown.joinIntoString (", "));
        repaint();
    }
}

void MeterStrip::paint (juce::Graphics& g)
{
    g.fillAll (ink.brighter (0.08f));
    shown = describe();
    auto area = getLocalBounds().reduced (8, 0);
    g.setFont (makeFont ({ "Arial", 14.0f, juce::Font::bold }));
    const int widths[] = { 190, 150, 150, 140 };
    for (int i = 0; i < shown.size(); ++i)
    {
        const auto cell = i < 4 ? area.removeFromLeft (widths[i]) : area;
        g.setColour (i == 0 ? (session.isComparing() ? ivory : amber) : (i == 4 ? stone : ivory));
        g.drawText (shown[i], cell, i == 4 ? juce::Justification::centredRight : juce::Justification::centredLeft, true);
    }
}

void MeterStrip::mouseUp (const juce::MouseEvent&)
{
    session.getPlayback().getMeter().requestReset();
}
} // namespace quorvel::app

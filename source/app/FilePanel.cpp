#include "app/FilePanel.h"

#include "editor/FontOptions.h"
#include "editor/Palette.h"

namespace quorvel::app
{
FilePanel::FilePanel (MasteringSession& s)
    : session (s)
{
    setOpaque (true);
    for (auto* b : { &open, &play, &compare, &exportButton, &settingsButton, &cancel })
        addAndMakeVisible (b);
    addChildComponent (progress);
    cancel.setVisible (false);

    open.setTooltip ("Open a mix (or drop a file on the window)");
    play.setTooltip ("Play or pause (space bar)");
    compare.setTooltip ("Hear the original at the master's loudness, at the same place (C)");
    compare.setClickingTogglesState (false);
    exportButton.setTooltip ("Write the master as WAV, FLAC or AIFF");
    settingsButton.setTooltip ("Save or open the settings; the audio output");

    open.onClick = [this]
    {
        if (onOpen)
            onOpen();
    };
    exportButton.onClick = [this]
    {
        if (onExport)
            onExport();
    };
    settingsButton.onClick = [this]
    {
        if (onSettingsMenu)
            onSettingsMenu();
    };
    play.onClick = [this]
    {
        auto& playback = session.getPlayback();
        if (playback.isPlaying())
            playback.pause();
        else
            playback.play();
        refresh();
    };
    compare.onClick = [this]
    {
        session.setComparing (! session.isComparing());
        refresh();
    };
    cancel.onClick = [this] { session.cancelExport(); };

    refresh();
    startTimerHz (10);
}

void FilePanel::setMessage (const juce::String& m)
{
    message = m;
    refresh();
    repaint();
}

juce::String FilePanel::getStatusLine() const
{
    if (const auto* job = session.getExportJob())
        return "Exporting " + job->getDestination().getFileName() + ": "
            + (job->getStage().isNotEmpty() ? job->getStage().toLowerCase() : juce::String ("starting"));
    if (message.isNotEmpty())
        return message;
    if (session.getExportNote().isNotEmpty())
        return session.getExportNote();
    if (session.getLoudness() == MasteringSession::Loudness::failed)
        return "The whole master could not be rendered: " + session.getLoudnessNote();
    return session.getPlaybackProblem();
}

void FilePanel::refresh()
{
    const bool hasMix = session.getMix() != nullptr;
    const auto* job = session.getExportJob();
    play.setEnabled (hasMix);
    play.setButtonText (session.getPlayback().isPlaying() ? "Pause" : "Play");
    compare.setEnabled (hasMix);
    compare.setToggleState (session.isComparing(), juce::dontSendNotification);
    compare.setButtonText (session.isComparing() ? "Original" : "Compare");
    exportButton.setEnabled (hasMix && job == nullptr);
    progress.setVisible (job != nullptr);
    cancel.setVisible (job != nullptr);
    exportProgress = job != nullptr ? job->getProgress() : 0.0;

    const auto status = getStatusLine();
    if (status != shownStatus)
    {
        shownStatus = status;
        repaint();
    }
}

void FilePanel::resized()
{
    auto area = getLocalBounds().reduced (6);
    auto buttons = area.removeFromTop (28);
    for (auto* b : { &open, &play, &compare, &exportButton })
    {
        b->setBounds (buttons.removeFromLeft (86));
        buttons.removeFromLeft (6);
    }
    settingsButton.setBounds (buttons.removeFromRight (86));
    buttons.removeFromRight (6);
    cancel.setBounds (buttons.removeFromRight (70));
    buttons.removeFromRight (6);
    progress.setBounds (buttons.removeFromRight (std::min (200, std::max (0, buttons.getWidth() - 200))));
}

void FilePanel::paint (juce::Graphics& g)
{
    g.fillAll (ink.brighter (0.04f));
    auto area = getLocalBounds().reduced (8, 6);
    area.removeFromTop (30);
    const auto* mix = session.getMix();
    g.setFont (makeFont ({ "Arial", 14.0f, juce::Font::bold }));
    g.setColour (ivory);
    const auto name = mix != nullptr ? mix->getName() + "   " + juce::String (mix->getInput().getDurationSeconds(), 1) + " s, "
            + juce::String (mix->getSampleRate(), 0) + " Hz, " + (mix->getInput().getNumChannels() == 1 ? "mono" : "stereo") + ", "
            + (mix->getMeasurements().hasGatedLoudness() ? juce::String (mix->getMeasurements().integratedLufs, 1) + " LUFS"
                                                         : juce::String ("too quiet to measure"))
                                     : juce::String ("No mix open");
    g.drawText (name, area.removeFromLeft (area.getWidth() / 2), juce::Justification::centredLeft, true);
    g.setFont (makeFont ({ "Arial", 13.0f, juce::Font::plain }));
    g.setColour (amber);
    g.drawText (shownStatus, area, juce::Justification::centredRight, true);
}
} // namespace quorvel::app

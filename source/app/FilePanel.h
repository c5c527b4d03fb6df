#pragma once

#include "app/MasteringSession.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorvel::app
{
/** The strip above the plug-in window: open a mix, play or pause it, compare it with the
    original, export it, the settings menu; the mix's name and one status line (why nothing can
    be heard, an error, the export's progress or outcome), with the export's progress bar and
    its cancel button while it runs. What the buttons do is the owner's (the callbacks). */
class FilePanel : public juce::Component, private juce::Timer
{
public:
    explicit FilePanel (MasteringSession& session);

    std::function<void()> onOpen, onExport, onSettingsMenu;

    void resized() override;
    void paint (juce::Graphics&) override;

    /** A message for the status line (an error, a note); empty: the session's own. */
    void setMessage (const juce::String& message);
    juce::String getStatusLine() const;

    /** Brings the buttons in line with the session (the timer does it too). */
    void refresh();

    juce::TextButton& getPlayButton() noexcept { return play; }
    juce::TextButton& getCompareButton() noexcept { return compare; }
    juce::TextButton& getExportButton() noexcept { return exportButton; }
    juce::TextButton& getCancelButton() noexcept { return cancel; }

private:
    void timerCallback() override { refresh(); }

    MasteringSession& session;
    juce::TextButton open { "Open..." }, play { "Play" }, compare { "Compare" }, exportButton { "Export..." }, settingsButton { "Settings" },
        cancel { "Cancel" };
    double exportProgress = 0.0;
    juce::ProgressBar progress { exportProgress };
    juce::String message;
    juce::String shownStatus;
};
} // namespace quorvel::app

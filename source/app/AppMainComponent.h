#pragma once

#include "app/AppLog.h"
#include "app/ExportSettingsPanel.h"
#include "app/FilePanel.h"
#include "app/MasteringSession.h"
#include "app/MeterStrip.h"
#include "app/OverviewDisplay.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace quorvel::app
{
/** The app's one window's content: the file panel, the overview and the meter strip above the
    plug-in's own window. Takes dropped files, the space bar (play, pause) and C (compare), and
    runs the dialogs: open, export (the format, then the file, then whether to replace one that is
    there), the settings menu (save or open the settings file, the audio output). */
class AppMainComponent : public juce::Component, public juce::FileDragAndDropTarget, private juce::KeyListener, private juce::Timer
{
public:
    explicit AppMainComponent (MasteringSession& session);
    ~AppMainComponent() override;

    void resized() override;
    void paint (juce::Graphics&) override;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int, int) override;

    /** Opens a mix as the command line, a drop or the open dialog does; problems go to the status
        line and the app goes on. */
    void openMix (const juce::File& file);

    /** Called with the window's new title ("Quorvel - mix.wav"). */
    std::function<void (const juce::String&)> onTitleChange;

    FilePanel& getFilePanel() noexcept { return filePanel; }
    OverviewDisplay& getOverview() noexcept { return overview; }
    MeterStrip& getMeterStrip() noexcept { return meters; }
    juce::AudioProcessorEditor* getPluginWindow() noexcept { return pluginWindow.get(); }

    static constexpr int panelHeight = 70, overviewHeight = 110, meterHeight = 28;

    void showExportDialog();

    /** Writes every change of the status line and of the whole master's reading to `log`. */
    void logTo (AppLog& log);

    /** Space: play or pause; C: compare. */
    bool keyPressed (const juce::KeyPress& key, juce::Component*) override;

private:
    void chooseMix();
    void chooseExportFile (offline::DeliveryFormat format, juce::String extension);
    void showSettingsMenu();
    void showAudioSettings();
    void sessionChanged();
    void timerCallback() override;

    MasteringSession& session;
    FilePanel filePanel { session };
    OverviewDisplay overview { session };
    MeterStrip meters { session };
    std::unique_ptr<juce::AudioProcessorEditor> pluginWindow;
    std::unique_ptr<juce::FileChooser> chooser;
    juce::Component::SafePointer<juce::DialogWindow> exportDialog;
    juce::TooltipWindow tooltips { this, 600 };
    AppLog* log = nullptr;
    juce::String loggedStatus, loggedWhole;
};
} // namespace quorvel::app

#include "app/AppMainComponent.h"

#include "offline/MasterFileWriter.h"
#include "editor/Palette.h"

namespace quorvel::app
{
AppMainComponent::AppMainComponent (MasteringSession& s)
    : session (s)
{
    addAndMakeVisible (filePanel);
    addAndMakeVisible (overview);
    addAndMakeVisible (meters);
    pluginWindow.reset (session.getProcessor().createEditorIfNeeded());
    if (pluginWindow != nullptr)
    {
        addAndMakeVisible (*pluginWindow);
        pluginWindow->addKeyListener (this);
    }
    addKeyListener (this);
    setWantsKeyboardFocus (true);

    filePanel.onOpen = [this] { chooseMix(); };
    filePanel.onExport = [this] { showExportDialog(); };
    filePanel.onSettingsMenu = [this] { showSettingsMenu(); };
    session.onChange = [this] { sessionChanged(); };

    const int pluginWidth = pluginWindow != nullptr ? pluginWindow->getWidth() : 900;
    const int pluginHeight = pluginWindow != nullptr ? pluginWindow->getHeight() : 600;
    setSize (pluginWidth, panelHeight + overviewHeight + meterHeight + pluginHeight);
}

AppMainComponent::~AppMainComponent()
{
    stopTimer();
    session.onChange = nullptr;
    if (exportDialog != nullptr)
        delete exportDialog.getComponent();
    if (pluginWindow != nullptr)
        pluginWindow->removeKeyListener (this);
    pluginWindow.reset();
}

void AppMainComponent::logTo (AppLog& l)
{
    log = &l;
    timerCallback();
    startTimerHz (20);
}

void AppMainComponent::timerCallback()
{
    if (log == nullptr)
        return;
    const auto status = filePanel.getStatusLine();
    if (status != loggedStatus)
        log->line ("status: " + (loggedStatus = status));
    const auto texts = meters.describe();
    const auto whole = texts[texts.size() - 1];
    if (whole != loggedWhole)
        log->line ("whole master: " + (loggedWhole = whole));
}

void AppMainComponent::resized()
{
    auto area = getLocalBounds();
    filePanel.setBounds (area.removeFromTop (panelHeight));
    overview.setBounds (area.removeFromTop (overviewHeight));
    meters.setBounds (area.removeFromTop (meterHeight));
    if (pluginWindow != nullptr)
        pluginWindow->setBounds (area);
}

void AppMainComponent::paint (juce::Graphics& g)
{
    g.fillAll (ink);
}

void AppMainComponent::sessionChanged()
{
    filePanel.refresh();
    overview.repaint();
    meters.repaint();
    if (onTitleChange)
        onTitleChange (session.getMix() != nullptr ? "Quorvel - " + session.getMix()->getName() : juce::String ("Quorvel"));
}

bool AppMainComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    return files.size() == 1 && juce::File (files[0]).hasFileExtension (".wav;.wave;.aif;.aiff;.flac;.ogg;.mp3");
}

void AppMainComponent::filesDropped (const juce::StringArray& files, int, int)
{
    if (! files.isEmpty())
        openMix (juce::File (files[0]));
}

void AppMainComponent::openMix (const juce::File& file)
{
    filePanel.setMessage (session.openMix (file));
    sessionChanged();
}

bool AppMainComponent::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    const auto press = [] (juce::Button& button)
    {
        if (button.isEnabled() && button.onClick != nullptr)
            button.onClick();
        return true;
    };
    if (key == juce::KeyPress::spaceKey)
        return press (filePanel.getPlayButton());
    const auto character = juce::CharacterFunctions::toUpperCase (key.getTextCharacter() != 0 ? key.getTextCharacter()
                                                                                              : (juce::juce_wchar) key.getKeyCode());
    if (character == 'C' && ! key.getModifiers().isAnyModifierKeyDown())
        return press (filePanel.getCompareButton());
    return false;
}

void AppMainComponent::chooseMix()
{
    chooser = std::make_unique<juce::FileChooser> ("Open a mix", session.getLastFolder(), "*.wav;*.wave;*.aif;*.aiff;*.flac;*.ogg;*.mp3");
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [this] (const juce::FileChooser& fc)
                          {
                              if (fc.getResult() != juce::File())
                                  openMix (fc.getResult());
                          });
}

void AppMainComponent::showExportDialog()
{
    if (session.getMix() == nullptr || exportDialog != nullptr)
        return;
    auto panel = std::make_unique<ExportSettingsPanel>();
    auto* raw = panel.get();
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Export the master";
    options.content.setOwned (panel.release());
    options.componentToCentreAround = this;
    options.resizable = false;
    options.useNativeTitleBar = true;
    exportDialog = options.launchAsync();
    raw->onDismiss = [this]
    {
        if (exportDialog != nullptr)
            exportDialog->exitModalState (0);
    };
    raw->onChoose = [this, raw]
    {
        const auto format = raw->getFormat();
        const auto extension = raw->getExtension();
        if (exportDialog != nullptr)
            exportDialog->exitModalState (1);
        chooseExportFile (format, extension);
    };
}

void AppMainComponent::chooseExportFile (offline::DeliveryFormat format, juce::String extension)
{
    const auto suggested = session.getLastFolder().getChildFile (session.getMix()->getInput().getFile().getFileNameWithoutExtension() + "-master"
                                                                 + extension);
    chooser = std::make_unique<juce::FileChooser> ("Export the master", suggested, "*" + extension);
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
                          [this, format, extension] (const juce::FileChooser& fc)
                          {
                              auto file = fc.getResult();
                              if (file == juce::File())
                                  return;
                              if (! file.hasFileExtension (extension))
                                  file = file.withFileExtension (extension);
                              const auto start = [this, file, format] (bool replace)
                              {
                                  juce::String why;
                                  if (! session.startExport (file, format, replace, why))
                                      filePanel.setMessage (why);
                                  else
                                      filePanel.setMessage ({});
                              };
                              if (! file.exists())
                                  return start (false);
                              juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "Replace the file?",
                                                                  file.getFileName() + " is already there. Replace it with the master?", "Replace",
                                                                  "Cancel", this,
                                                                  juce::ModalCallbackFunction::create (
                                                                      [start] (int ok)
                                                                      {
                                                                          if (ok != 0)
                                                                              start (true);
                                                                      }));
                          });
}

void AppMainComponent::showSettingsMenu()
{
    juce::PopupMenu menu;
    menu.addItem ("Save settings...",
                  [this]
                  {
                      chooser = std::make_unique<juce::FileChooser> ("Save the settings", session.getLastFolder().getChildFile ("settings.quorvel"),
                                                                     "*.quorvel");
                      chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::warnAboutOverwriting,
                                            [this] (const juce::FileChooser& fc)
                                            {
                                                juce::String why;
                                                if (fc.getResult() != juce::File())
                                                    filePanel.setMessage (session.saveSettings (fc.getResult(), why)
                                                                              ? "Settings saved to " + fc.getResult().getFileName()
                                                                              : why);
                                            });
                  });
    menu.addItem ("Open settings...",
                  [this]
                  {
                      chooser = std::make_unique<juce::FileChooser> ("Open settings", session.getLastFolder(), "*.quorvel;*");
                      chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                            [this] (const juce::FileChooser& fc)
                                            {
                                                juce::String why;
                                                if (fc.getResult() != juce::File())
                                                    filePanel.setMessage (session.openSettings (fc.getResult(), why)
                                                                              ? "Settings opened from " + fc.getResult().getFileName()
                                                                              : why);
                                            });
                  });
    menu.addSeparator();
    menu.addItem ("Audio output...", session.getAudioOutput() != nullptr, false, [this] { showAudioSettings(); });
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&filePanel));
}

void AppMainComponent::showAudioSettings()
{
    auto* output = session.getAudioOutput();
    if (output == nullptr)
        return;
    auto selector = std::make_unique<juce::AudioDeviceSelectorComponent> (output->getDeviceManager(), 0, 0, 2, 2, false, false, true, false);
    selector->setSize (500, 360);
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Audio output";
    options.content.setOwned (selector.release());
    options.componentToCentreAround = this;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.launchAsync(); // the choice is remembered when the app quits
}
} // namespace quorvel::app

// Quorvel as an app: one mix, mastered without a DAW. This file is compiled into the plug-in's
// standalone target, in place of the framework's own standalone shell.

#include "AppWindow.h"
#include "MasteringSession.h"
#include "editor/QuorvelEditor.h"

namespace quorvel::app
{
class QuorvelApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Quorvel"; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override
    {
       #if JUCE_LINUX
        // Play through a JACK server that runs, never start one.
        setenv ("JACK_NO_START_SERVER", "1", 0);
       #endif
        juce::PropertiesFile::Options options;
        options.applicationName = "Quorvel";
        options.filenameSuffix = ".settings";
        options.folderName = "Quorvel";
        options.osxLibrarySubFolder = "Application Support";
        properties = std::make_unique<juce::PropertiesFile> (options);

        session = std::make_unique<MasteringSession> ([] (QuorvelProcessor& p) -> juce::AudioProcessorEditor* { return new QuorvelEditor (p); },
                                                      true, properties.get());
        window = std::make_unique<AppWindow> (*session);
        window->setVisible (true);

        // The mix named on the command line (the first argument that is not an option).
        for (const auto& argument : juce::StringArray::fromTokens (commandLine, true))
        {
            const auto path = argument.unquoted();
            if (path.isNotEmpty() && ! path.startsWith ("-"))
            {
                window->getMain().openMix (juce::File::getCurrentWorkingDirectory().getChildFile (path));
                break;
            }
        }
    }

    void shutdown() override
    {
        if (session != nullptr)
            session->rememberAudioSetup();
        window.reset();
        session.reset();
        if (properties != nullptr)
            properties->saveIfNeeded();
        properties.reset();
    }

    void anotherInstanceStarted (const juce::String& commandLine) override
    {
        const auto path = juce::StringArray::fromTokens (commandLine, true)[0].unquoted();
        if (window != nullptr && path.isNotEmpty())
            window->getMain().openMix (juce::File::getCurrentWorkingDirectory().getChildFile (path));
    }

    void systemRequestedQuit() override { quit(); }

private:
    std::unique_ptr<juce::PropertiesFile> properties;
    std::unique_ptr<MasteringSession> session;
    std::unique_ptr<AppWindow> window;
};
} // namespace quorvel::app

START_JUCE_APPLICATION (quorvel::app::QuorvelApplication)

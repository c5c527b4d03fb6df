// Quorvel as an app: one mix, mastered without a DAW. This file is compiled into the plug-in's
// standalone target, in place of the framework's own standalone shell.

#include "app/AppCommandLine.h"
#include "app/AppLog.h"
#include "app/AppWindow.h"
#include "app/MasteringSession.h"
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

        session = std::make_unique<MasteringSession> ([] (QuorvelProcessor& p) -> juce::AudioProcessorEditor* { return new QuorvelEditor (p); }, true,
                                                      properties.get());
        window = std::make_unique<AppWindow> (*session);
        window->setVisible (true);

        // The command line: a mix, and what to do with it.
        const auto asked = AppCommandLine::parse (commandLine, juce::File::getCurrentWorkingDirectory());
        if (asked.log != juce::File())
        {
            log = std::make_unique<AppLog> (asked.log);
            window->getMain().logTo (*log);
        }
        if (asked.mix != juce::File())
            window->getMain().openMix (asked.mix);
        if (asked.exportTo != juce::File() && session->getMix() != nullptr)
        {
            juce::String why;
            if (! session->startExport (asked.exportTo, offline::DeliveryFormat {}, false, why))
                window->getMain().getFilePanel().setMessage (why);
        }
        if (asked.play)
            session->getPlayback().play();
        if (asked.quitWhenDone)
            quitWhenDone.start (*this);
    }

    void shutdown() override
    {
        // The loop may also have stopped without systemRequestedQuit (an interrupt from a
        // terminal): the session cancels and waits for its work here too.
        if (session != nullptr)
            session->rememberAudioSetup();
        quitWhenDone.stopTimer();
        window.reset();
        session.reset();
        if (properties != nullptr)
            properties->saveIfNeeded();
        properties.reset();
        if (log != nullptr)
            log->line ("quit: every render and export has stopped");
        log.reset();
    }

    void anotherInstanceStarted (const juce::String& commandLine) override
    {
        const auto path = juce::StringArray::fromTokens (commandLine, true)[0].unquoted();
        if (window != nullptr && path.isNotEmpty())
            window->getMain().openMix (juce::File::getCurrentWorkingDirectory().getChildFile (path));
    }

    // The order of quitting: every render and export is cancelled and waited for (none needs the
    // message loop to wind down), then the loop stops, then shutdown() takes the rest apart.
    void systemRequestedQuit() override
    {
        if (session != nullptr)
            session->cancelAllWork();
        quit();
    }

private:
    // Quits once the export asked for has ended and the whole master is measured (or no mix
    // could be opened).
    struct QuitWhenDone : private juce::Timer
    {
        void start (QuorvelApplication& a)
        {
            app = &a;
            startTimer (100);
        }
        using juce::Timer::stopTimer;

    private:
        void timerCallback() override
        {
            auto& session = *app->session;
            if (session.getExportJob() == nullptr && (session.getMix() == nullptr || session.hasLoudnessOutcome()))
            {
                stopTimer();
                app->systemRequestedQuit();
            }
        }
        QuorvelApplication* app = nullptr;
    };

    std::unique_ptr<AppLog> log;
    std::unique_ptr<juce::PropertiesFile> properties;
    std::unique_ptr<MasteringSession> session;
    std::unique_ptr<AppWindow> window;
    QuitWhenDone quitWhenDone;
};
} // namespace quorvel::app

START_JUCE_APPLICATION (quorvel::app::QuorvelApplication)

// quorvel-master: masters an audio file (or a built-in demo mix) with Quorvel's processor,
// headless, exactly as the plug-in does in a host.

#include "offline/AudioMeasurements.h"
#include "offline/DemoMix.h"
#include "master/MasterJob.h"
#include "master/MasterOptions.h"
#include "master/MasterReport.h"

#include <juce_events/juce_events.h>

#include <iostream>

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    juce::String error;
    const auto options = quorvel::tools::parseMasterOptions (args, error);
    if (! options.has_value())
    {
        std::cerr << "quorvel-master: " << error << std::endl;
        return quorvel::tools::exitUsage;
    }

    if (options->version)
    {
        std::cout << "quorvel-master " << JucePlugin_VersionString << std::endl;
        return 0;
    }

    if (options->help)
    {
        std::cout << quorvel::tools::masterUsage() << std::flush;
        return 0;
    }

    // The framework's graphics (the picture's fonts and images) are set up once; the job itself
    // needs no message loop.
    juce::ScopedJuceInitialiser_GUI framework;
    return quorvel::tools::runMasterJob (*options, std::cout, std::cerr);
}

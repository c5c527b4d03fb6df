#include "app/AppCommandLine.h"

namespace quorvel::app
{
AppCommandLine AppCommandLine::parse (const juce::String& commandLine, const juce::File& folder)
{
    AppCommandLine parsed;
    const auto arguments = juce::StringArray::fromTokens (commandLine, true);
    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto argument = arguments[i].unquoted();
        const auto value = [&] { return i + 1 < arguments.size() ? folder.getChildFile (arguments[++i].unquoted()) : juce::File(); };
        if (argument == "--log")
            parsed.log = value();
        else if (argument == "--export")
            parsed.exportTo = value();
        else if (argument == "--play")
            parsed.play = true;
        else if (argument == "--quit-when-done")
            parsed.quitWhenDone = true;
        else if (argument.isNotEmpty() && ! argument.startsWith ("-") && parsed.mix == juce::File())
            parsed.mix = folder.getChildFile (argument);
    }
    return parsed;
}
} // namespace quorvel::app

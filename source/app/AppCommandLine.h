#pragma once

#include <juce_core/juce_core.h>

namespace quorvel::app
{
/** What the app is asked on its command line:
      Quorvel [MIX] [--log FILE] [--export FILE] [--play] [--quit-when-done]
    MIX is opened; --log appends every change of the status line and of the whole master's
    reading to FILE (what the window says, for support and for tests); --export writes the master
    to FILE (24-bit, or as its extension says) as soon as the mix is open; --play starts playing;
    --quit-when-done quits once the export (if any) has ended and the whole master is measured. */
struct AppCommandLine
{
    juce::File mix, log, exportTo;
    bool play = false, quitWhenDone = false;

    /** Names relative to `folder`; an option without its value, or an unknown one, is left out. */
    static AppCommandLine parse (const juce::String& commandLine, const juce::File& folder);
};
} // namespace quorvel::app

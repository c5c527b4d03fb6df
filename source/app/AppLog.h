#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace quorvel::app
{
/** The app's log: one line for everything the window says that changed (its status line, the
    whole master's reading), appended to a file and flushed at once, so that a crash loses
    nothing and another program can follow it while the app runs. Message thread only. */
class AppLog
{
public:
    explicit AppLog (const juce::File& file);

    void line (const juce::String& text);

private:
    std::unique_ptr<juce::FileOutputStream> stream;
};
} // namespace quorvel::app

#pragma once

#include <juce_core/juce_core.h>

#include <mutex>
#include <ostream>

namespace quorvel::tools
{
/** Progress on a stream (stderr) for work that takes longer than a second: one updating line on
    a terminal, plain lines (one per stage and tenth) otherwise. Safe to call from any thread. */
class ProgressPrinter
{
public:
    ProgressPrinter (std::ostream& stream, bool enabled);
    ~ProgressPrinter();

    void operator() (const juce::String& stage, double fraction);

    /** A line of its own (a file done, in a batch). */
    void line (const juce::String& text);

    /** Clears the updating line, so that what follows starts on a clean line. */
    void finish();

private:
    void clear();

    std::ostream& err;
    bool on, terminal;
    juce::uint32 started;
    juce::String lastStage;
    int lastPercent = -1;
    bool shown = false;
    std::mutex lock;
};
} // namespace quorvel::tools

#include "master/ProgressPrinter.h"

#if JUCE_WINDOWS
#include <io.h>
#define QUORVEL_ISATTY(fd) _isatty (fd)
#else
#include <unistd.h>
#define QUORVEL_ISATTY(fd) isatty (fd)
#endif

namespace quorvel::tools
{
ProgressPrinter::ProgressPrinter (std::ostream& stream, bool enabled)
    : err (stream),
      on (enabled),
      terminal (QUORVEL_ISATTY (2) != 0),
      started (juce::Time::getMillisecondCounter())
{
}

ProgressPrinter::~ProgressPrinter()
{
    finish();
}

void ProgressPrinter::operator() (const juce::String& stage, double fraction)
{
    std::lock_guard<std::mutex> guard (lock);
    if (! on || juce::Time::getMillisecondCounter() - started < 1000)
        return;

    const int percent = juce::jlimit (0, 100, (int) (fraction * 100.0));
    if (terminal)
    {
        if (stage != lastStage || percent != lastPercent)
            err << "\r" << (stage + " " + juce::String (percent) + "%").paddedRight (' ', 48) << std::flush;
        shown = true;
    }
    else if (stage != lastStage || percent / 10 != lastPercent / 10)
        err << stage << " " << percent << "%" << std::endl;

    lastStage = stage;
    lastPercent = percent;
}

void ProgressPrinter::line (const juce::String& text)
{
    std::lock_guard<std::mutex> guard (lock);
    if (! on)
        return;
    clear();
    err << text << std::endl;
}

void ProgressPrinter::finish()
{
    std::lock_guard<std::mutex> guard (lock);
    clear();
}

void ProgressPrinter::clear()
{
    if (shown)
        err << "\r" << juce::String().paddedRight (' ', 48) << "\r" << std::flush;
    shown = false;
}
} // namespace quorvel::tools

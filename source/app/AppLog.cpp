#include "app/AppLog.h"

namespace quorvel::app
{
AppLog::AppLog (const juce::File& file)
    : stream (file.createOutputStream())
{
    if (stream != nullptr && stream->failedToOpen())
        stream.reset();
}

void AppLog::line (const juce::String& text)
{
    if (stream == nullptr)
        return;
    stream->writeText (text + "\n", false, false, "\n");
    stream->flush();
}
} // namespace quorvel::app

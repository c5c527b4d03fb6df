#pragma once

#include "analysis/AnalysisTypes.h"
#include "dsp/AnalysisCapture.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <mutex>
#include <optional>

namespace quorvel
{
/** The analysis thread: it looks for a complete capture every 20 ms, builds a proposed master
    from it (MasterProposalBuilder, with the settings remembered when the capture began) and hands
    the result over to whoever applies it. It moves the capture's state on to not enough music,
    unavailable or cancelled itself; a proposal is left for the one applying it to take.

    It knows nothing of the plug-in framework's processor: a shell starts it once the capture is
    prepared, stops it before the capture is resized or freed, and is told through `resultReady`
    (called on the analysis thread) when a result waits.

    Threads: `start` and `stop` on the lifecycle's thread, never while a block runs into a resized
    capture; `takeResult` from any thread (usually the message thread). */
class AnalysisWorker : private juce::Thread
{
public:
    AnalysisWorker (AnalysisCapture& capture, std::function<void()> resultReady);
    ~AnalysisWorker() override;

    /** Starts the thread at low priority for captures at this rate and channel count. */
    void start (double sampleRate, int numChannels);

    /** Stops the thread and waits for it, however long a build takes to notice. */
    void stop();

    bool isRunning() const { return isThreadRunning(); }

    /** The proposal waiting since the last call, if any; it may have become stale since. */
    std::optional<AnalysisResult> takeResult();

private:
    void run() override;
    void build (int generation);

    AnalysisCapture& capture;
    std::function<void()> resultReady;
    double sampleRate = 48000.0;
    int numChannels = 2;

    std::mutex resultLock;
    std::optional<AnalysisResult> result;
};
} // namespace quorvel

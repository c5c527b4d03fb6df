#include "analysis/AnalysisWorker.h"

#include "analysis/MasterProposalBuilder.h"

namespace quorvel
{
AnalysisWorker::AnalysisWorker (AnalysisCapture& c, std::function<void()> ready)
    : juce::Thread ("Quorvel analysis"),
      capture (c),
      resultReady (std::move (ready))
{
}

AnalysisWorker::~AnalysisWorker()
{
    stop();
}

void AnalysisWorker::start (double rate, int channels)
{
    sampleRate = rate;
    numChannels = channels;
    startThread (juce::Thread::Priority::low);
}

void AnalysisWorker::stop()
{
    signalThreadShouldExit();
    notify();
    stopThread (-1);
}

std::optional<AnalysisResult> AnalysisWorker::takeResult()
{
    const std::lock_guard<std::mutex> lock (resultLock);
    return std::exchange (result, std::nullopt);
}

void AnalysisWorker::run()
{
    while (! threadShouldExit())
    {
        int generation = 0;
        if (capture.takeCompleteCapture (generation))
        {
            if (capture.isCurrent (generation))
            {
                try
                {
                    build (generation);
                }
                catch (...)
                {
                    if (capture.isCurrent (generation))
                        capture.changeState (AnalysisState::building, AnalysisState::unavailable);
                }
            }
            else
            {
                // Whatever made the capture stale has already said so; a capture that got as far
                // as building before it did is cancelled here.
                capture.changeState (AnalysisState::building, AnalysisState::cancelled);
            }

            capture.finishedWithCapture();
        }

        wait (20);
    }
}

void AnalysisWorker::build (int generation)
{
    const auto stale = [this, generation] { return ! capture.isCurrent (generation); };

    const auto built = MasterProposalBuilder::build (capture.getCaptureBuffer(), capture.getCaptureLength(), sampleRate, numChannels,
                                                     capture.getRequestSettings(), [this, &stale] { return threadShouldExit() || stale(); });

    switch (built.outcome)
    {
        case MasterProposalBuilder::Outcome::stopped:
            return;

        case MasterProposalBuilder::Outcome::notEnoughMusic:
        case MasterProposalBuilder::Outcome::unavailable:
            if (! stale())
                capture.changeState (AnalysisState::building,
                                     built.outcome == MasterProposalBuilder::Outcome::notEnoughMusic ? AnalysisState::notEnoughMusic
                                                                                                     : AnalysisState::unavailable);
            return;

        case MasterProposalBuilder::Outcome::proposal:
            break;
    }

    {
        const std::lock_guard<std::mutex> lock (resultLock);
        result = AnalysisResult { built.proposal, built.measuredLoudness, generation };
    }

    if (! stale() && ! threadShouldExit() && resultReady)
        resultReady();
}
} // namespace quorvel

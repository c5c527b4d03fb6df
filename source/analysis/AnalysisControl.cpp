#include "analysis/MasterProposalBuilder.h"
#include "shell/ParameterIds.h"
#include "shell/QuorvelProcessor.h"

namespace quorvel
{
bool QuorvelProcessor::requestAnalysis()
{
    return engine.capture.requestAnalysis (prepared.load());
}

void QuorvelProcessor::cancelAnalysis()
{
    engine.capture.cancelAnalysis();
}

void QuorvelProcessor::run()
{
    auto& capture = engine.capture;

    while (! threadShouldExit())
    {
        int generation = 0;
        if (capture.takeCompleteCapture (generation))
        {
            if (capture.isCurrent (generation))
            {
                try
                {
                    buildMaster (generation);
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

void QuorvelProcessor::buildMaster (int generation)
{
    auto& capture = engine.capture;
    const auto stale = [&capture, generation] { return ! capture.isCurrent (generation); };

    const auto built = MasterProposalBuilder::build (capture.getCaptureBuffer(), capture.getCaptureLength(), engine.getSampleRate(),
                                                     engine.getNumChannels(), capture.getRequestSettings(),
                                                     [this, &stale] { return threadShouldExit() || stale(); });

    switch (built.outcome)
    {
        case MasterProposalBuilder::Outcome::stopped:
            return;

        case MasterProposalBuilder::Outcome::notEnoughMusic:
        case MasterProposalBuilder::Outcome::unavailable:
            if (! stale())
                capture.changeState (AnalysisState::building, built.outcome == MasterProposalBuilder::Outcome::notEnoughMusic
                                                          ? AnalysisState::notEnoughMusic
                                                          : AnalysisState::unavailable);
            return;

        case MasterProposalBuilder::Outcome::proposal:
            break;
    }

    {
        const std::lock_guard<std::mutex> lock (resultLock);
        analysisResult = { built.proposal, built.measuredLoudness, generation };
    }

    if (! stale() && ! threadShouldExit())
        triggerAsyncUpdate();
}

void QuorvelProcessor::handleAsyncUpdate()
{
    AnalysisResult result;
    {
        const std::lock_guard<std::mutex> lock (resultLock);
        result = analysisResult;
    }

    if (! engine.capture.isCurrent (result.generation) || ! prepared.load())
        return;

    // Only a build that is still the one under way is applied; a cancel or a load from another
    // thread since then wins.
    if (! engine.capture.changeState (AnalysisState::building, AnalysisState::ready))
        return;

    calibration.store (result.measuredLoudness);
    ceilingMargin.store (0.0f);
    analysed.store (true);

    const std::pair<const char*, float> writes[] = {
        { ParamIds::bass, result.proposal.bass },
        { ParamIds::mids, result.proposal.mids },
        { ParamIds::treble, result.proposal.treble },
        { ParamIds::presence, result.proposal.presence },
        { ParamIds::dynamics, result.proposal.dynamics },
        { ParamIds::deess, result.proposal.deess },
        { ParamIds::highpass, result.proposal.highpass },
        { ParamIds::amount, 100.0f },
    };

    for (const auto& [id, value] : writes)
        writeParameterAsGesture (id, value);

    engine.requestMeterReset();
}

void QuorvelProcessor::writeParameterAsGesture (const char* id, float value)
{
    auto* parameter = parameters.getParameter (id);
    if (parameter == nullptr)
        return;

    const auto& range = parameter->getNormalisableRange();
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (value)));
    parameter->endChangeGesture();
}
} // namespace quorvel

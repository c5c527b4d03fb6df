#include "analysis/MasterProposalBuilder.h"
#include "shell/ParameterIds.h"
#include "shell/QuorvelProcessor.h"

namespace quorvel
{
bool QuorvelProcessor::requestAnalysis()
{
    if (! prepared.load() || analysisBusy.load() || analysisState.load() == static_cast<int> (AnalysisState::building))
        return false;

    storeRequest (AnalysisRequest::start);
    return true;
}

void QuorvelProcessor::cancelAnalysis()
{
    analysisGeneration.fetch_add (1);
    storeState (AnalysisState::cancelled);
    storeRequest (AnalysisRequest::cancel);
}

namespace
{
    bool isUnderWay (int state) noexcept
    {
        return state == static_cast<int> (AnalysisState::listening) || state == static_cast<int> (AnalysisState::building);
    }
} // namespace

bool QuorvelProcessor::changeState (AnalysisState from, AnalysisState to) noexcept
{
    auto expected = static_cast<int> (from);
    return analysisState.compare_exchange_strong (expected, static_cast<int> (to));
}

bool QuorvelProcessor::cancelAnalysisUnderWay() noexcept
{
    auto current = analysisState.load();
    if (! isUnderWay (current))
        return false;

    // The generation first: a capture that completes, or a build that finishes, from now on is
    // stale, so the state can only move on to cancelled or to a result that was already decided.
    analysisGeneration.fetch_add (1);

    while (isUnderWay (current))
    {
        if (analysisState.compare_exchange_weak (current, static_cast<int> (AnalysisState::cancelled)))
        {
            storeRequest (AnalysisRequest::cancel);
            return true;
        }
    }

    return false;
}

void QuorvelProcessor::returnToIdleUnlessUnderWay() noexcept
{
    for (auto current = analysisState.load(); ! isUnderWay (current) && current != static_cast<int> (AnalysisState::idle);)
        if (analysisState.compare_exchange_weak (current, static_cast<int> (AnalysisState::idle)))
            break;
}

void QuorvelProcessor::handleAnalysisRequest (const SettingsSnapshot& blockSettings) noexcept
{
    const auto request = static_cast<AnalysisRequest> (analysisRequest.exchange (static_cast<int> (AnalysisRequest::none)));

    if (request == AnalysisRequest::cancel)
    {
        storeState (AnalysisState::cancelled);
        analysisProgress.store (0.0f);
    }
    else if (request == AnalysisRequest::start && ! analysisBusy.load())
    {
        const auto current = static_cast<AnalysisState> (analysisState.load());
        if (current == AnalysisState::building)
            return;

        capturedSamples = 0;
        analysisProgress.store (0.0f);
        requestedGeneration.store (analysisGeneration.fetch_add (1) + 1);
        requestSettings = blockSettings;

        // A state loaded or a cancel posted from another thread since the check wins: no capture.
        changeState (current, AnalysisState::listening);
    }
}

void QuorvelProcessor::captureBlock (int numSamples) noexcept
{
    if (analysisState.load() != static_cast<int> (AnalysisState::listening))
        return;

    const int k = juce::jmin (captureLength - capturedSamples, numSamples);

    if (k > 0)
        for (int ch = 0; ch < numChannels; ++ch)
            captureBuffer.copyFrom (ch, capturedSamples, dryBuffer, ch, 0, k);

    capturedSamples += juce::jmax (0, k);
    analysisProgress.store (static_cast<float> (capturedSamples) / static_cast<float> (captureLength));

    if (capturedSamples >= captureLength)
    {
        analysisBusy.store (true);
        if (analysisGeneration.load() == requestedGeneration.load())
            changeState (AnalysisState::listening, AnalysisState::building);
        buildPending.store (true);
    }
}

void QuorvelProcessor::run()
{
    while (! threadShouldExit())
    {
        if (buildPending.exchange (false))
        {
            const int generation = requestedGeneration.load();

            if (generation == analysisGeneration.load())
            {
                try
                {
                    buildMaster (generation);
                }
                catch (...)
                {
                    if (generation == analysisGeneration.load())
                        changeState (AnalysisState::building, AnalysisState::unavailable);
                }
            }
            else
            {
                // Whatever made the capture stale has already said so; a capture that got as far
                // as building before it did is cancelled here.
                changeState (AnalysisState::building, AnalysisState::cancelled);
            }

            analysisBusy.store (false);
        }

        wait (20);
    }
}

void QuorvelProcessor::buildMaster (int generation)
{
    const auto stale = [this, generation] { return generation != analysisGeneration.load(); };

    const auto built = MasterProposalBuilder::build (captureBuffer, captureLength, sampleRate, numChannels, requestSettings,
                                                     [this, &stale] { return threadShouldExit() || stale(); });

    switch (built.outcome)
    {
        case MasterProposalBuilder::Outcome::stopped:
            return;

        case MasterProposalBuilder::Outcome::notEnoughMusic:
        case MasterProposalBuilder::Outcome::unavailable:
            if (! stale())
                changeState (AnalysisState::building, built.outcome == MasterProposalBuilder::Outcome::notEnoughMusic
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

    if (result.generation != analysisGeneration.load() || ! prepared.load())
        return;

    // Only a build that is still the one under way is applied; a cancel or a load from another
    // thread since then wins.
    if (! changeState (AnalysisState::building, AnalysisState::ready))
        return;

    calibration.store (result.measuredLoudness);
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

    meterResetRequested.exchange (true);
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

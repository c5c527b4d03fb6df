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

void QuorvelProcessor::handleAnalysisRequest (const SettingsSnapshot& blockSettings) noexcept
{
    const auto request = static_cast<AnalysisRequest> (analysisRequest.exchange (static_cast<int> (AnalysisRequest::none)));

    if (request == AnalysisRequest::cancel)
    {
        storeState (AnalysisState::cancelled);
        analysisProgress.store (0.0f);
    }
    else if (request == AnalysisRequest::start && ! analysisBusy.load()
             && analysisState.load() != static_cast<int> (AnalysisState::building))
    {
        capturedSamples = 0;
        analysisProgress.store (0.0f);
        requestedGeneration.store (analysisGeneration.fetch_add (1) + 1);
        requestSettings = blockSettings;
        storeState (AnalysisState::listening);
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
            storeState (AnalysisState::building);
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
                        storeState (AnalysisState::unavailable);
                }
            }
            else
            {
                storeState (AnalysisState::cancelled);
            }

            analysisBusy.store (false);
        }

        // Meters the audio thread restarted are destroyed and replaced by fresh spares here.
        inputMeter.recycle();
        outputMeter.recycle();

        wait (20);
    }
}

void QuorvelProcessor::buildMaster (int generation)
{
    // Building a proposal is not available yet: report it as such rather than pretend.
    if (generation == analysisGeneration.load())
        storeState (AnalysisState::unavailable);
}

void QuorvelProcessor::handleAsyncUpdate() {}
} // namespace quorvel

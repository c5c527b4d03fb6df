#include "dsp/AnalysisCapture.h"

#include <cmath>

namespace quorvel
{
namespace
{
    bool isUnderWay (int state) noexcept
    {
        return state == static_cast<int> (AnalysisState::listening) || state == static_cast<int> (AnalysisState::building);
    }
} // namespace

void AnalysisCapture::prepare (int newNumChannels, double sampleRate)
{
    numChannels = newNumChannels;
    captureLength = lengthFor (sampleRate);
    if (captureBuffer.getNumChannels() != numChannels || captureBuffer.getNumSamples() != captureLength)
        captureBuffer.setSize (numChannels, captureLength);

    capturedSamples = 0;
    storeState (AnalysisState::idle);
    analysisProgress.store (0.0f);
    storeRequest (AnalysisRequest::none);
    analysisGeneration.fetch_add (1);
    analysisBusy.store (false);
    buildPending.store (false);
}

//==============================================================================
bool AnalysisCapture::requestAnalysis (bool prepared) noexcept
{
    if (! prepared || analysisBusy.load() || analysisState.load() == static_cast<int> (AnalysisState::building))
        return false;

    storeRequest (AnalysisRequest::start);
    return true;
}

void AnalysisCapture::cancelAnalysis() noexcept
{
    analysisGeneration.fetch_add (1);
    storeState (AnalysisState::cancelled);
    storeRequest (AnalysisRequest::cancel);
}

bool AnalysisCapture::changeState (AnalysisState from, AnalysisState to) noexcept
{
    auto expected = static_cast<int> (from);
    return analysisState.compare_exchange_strong (expected, static_cast<int> (to));
}

bool AnalysisCapture::cancelAnalysisUnderWay() noexcept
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

void AnalysisCapture::returnToIdleUnlessUnderWay() noexcept
{
    for (auto current = analysisState.load(); ! isUnderWay (current) && current != static_cast<int> (AnalysisState::idle);)
        if (analysisState.compare_exchange_weak (current, static_cast<int> (AnalysisState::idle)))
            break;
}

//==============================================================================
void AnalysisCapture::handleAnalysisRequest (const SettingsSnapshot& blockSettings) noexcept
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

void AnalysisCapture::captureBlock (const juce::AudioBuffer<float>& dry, int numSamples) noexcept
{
    if (analysisState.load() != static_cast<int> (AnalysisState::listening))
        return;

    const int k = juce::jmin (captureLength - capturedSamples, numSamples);

    if (k > 0)
        for (int ch = 0; ch < numChannels; ++ch)
            captureBuffer.copyFrom (ch, capturedSamples, dry, ch, 0, k);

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

//==============================================================================
bool AnalysisCapture::takeCompleteCapture (int& generation) noexcept
{
    if (! buildPending.exchange (false))
        return false;

    generation = requestedGeneration.load();
    return true;
}
} // namespace quorvel

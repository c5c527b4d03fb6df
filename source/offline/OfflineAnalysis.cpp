#include "offline/OfflineAnalysis.h"

#include "analysis/MasterProposalBuilder.h"
#include "dsp/MasteringEngine.h"

namespace quorvel::offline
{
int OfflineAnalysis::captureLength (double sampleRate) noexcept
{
    return AnalysisCapture::lengthFor (MasteringEngine::acceptedSampleRate (sampleRate));
}

OfflineAnalysis OfflineAnalysis::run (SavedSettings& settings, double hostRate, int hostChannels, const OfflineRenderer::BlockSource& source,
                                      const OfflineRenderer::ProgressCallback& progress)
{
    const double sampleRate = MasteringEngine::acceptedSampleRate (hostRate);
    const int channels = MasteringEngine::acceptedChannels (hostChannels);
    constexpr int block = OfflineRenderer::hostBlockSize;

    OfflineAnalysis outcome;
    outcome.calibrationBefore = outcome.calibrationAfter = settings.getCalibration();

    // The capture as the audio thread fills it: the request taken at the first block with that
    // block's settings, then the cleaned input of every block until it is complete.
    AnalysisCapture capture;
    capture.prepare (channels, sampleRate);
    capture.requestAnalysis (true);
    capture.handleAnalysisRequest (settings.snapshot());

    juce::AudioBuffer<float> input (hostChannels, block), dry (channels, block);
    int generation = 0;
    for (int fed = 0; ! capture.takeCompleteCapture (generation); fed += block)
    {
        source (input, block);
        for (int ch = 0; ch < channels; ++ch)
        {
            const auto* in = input.getReadPointer (std::min (ch, hostChannels - 1));
            auto* out = dry.getWritePointer (ch);
            for (int k = 0; k < block; ++k)
                out[k] = MasteringEngine::cleanInput (static_cast<double> (in[k]));
        }
        capture.captureBlock (dry, block);
        if (progress)
            progress ("Listening", std::min (1.0, (double) (fed + block) / capture.getCaptureLength()));
    }

    if (progress)
        progress ("Building the master", 1.0);
    MasterProposalBuilder::Result built;
    try
    {
        built = MasterProposalBuilder::build (capture.getCaptureBuffer(), capture.getCaptureLength(), sampleRate, channels,
                                              capture.getRequestSettings(), [] { return false; });
    }
    catch (...)
    {
        built.outcome = MasterProposalBuilder::Outcome::unavailable;
    }

    switch (built.outcome)
    {
        case MasterProposalBuilder::Outcome::proposal: outcome.state = AnalysisState::ready; break;
        case MasterProposalBuilder::Outcome::notEnoughMusic: outcome.state = AnalysisState::notEnoughMusic; break;
        case MasterProposalBuilder::Outcome::unavailable:
        case MasterProposalBuilder::Outcome::stopped: outcome.state = AnalysisState::unavailable; break;
    }
    if (outcome.state != AnalysisState::ready)
        return outcome;

    std::vector<std::pair<juce::String, float>> before;
    for (const auto& definition : floatParameterDefinitions)
        before.emplace_back (definition.id, settings.value (definition.id));
    for (const auto* id : { ParamIds::style, ParamIds::match, ParamIds::bypass })
        before.emplace_back (id, settings.value (id));

    settings.applyProposal (built.proposal, built.measuredLoudness);
    outcome.calibrationAfter = settings.getCalibration();
    for (const auto& [id, value] : before)
        if (const float after = settings.value (id.toRawUTF8()); after != value)
            outcome.changes.push_back ({ id, { value, after } });
    return outcome;
}
} // namespace quorvel::offline

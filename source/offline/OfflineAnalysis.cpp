#include "offline/OfflineAnalysis.h"

#include "analysis/MasterProposalBuilder.h"
#include "dsp/MasteringEngine.h"

namespace quorvel::offline
{
int OfflineAnalysis::captureLength (double sampleRate) noexcept
{
    return AnalysisCapture::lengthFor (MasteringEngine::acceptedSampleRate (sampleRate));
}

namespace
{
    // The capture as the audio thread fills it: the request taken at the first block with that
    // block's settings, then the cleaned input of every 512-sample block until it is complete.
    void captureSection (AnalysisCapture& capture, const SettingsSnapshot& settings, int hostChannels, const OfflineRenderer::BlockSource& source,
                         const OfflineRenderer::ProgressCallback& progress)
    {
        constexpr int block = OfflineRenderer::hostBlockSize;
        const int channels = capture.getCaptureBuffer().getNumChannels();
        capture.requestAnalysis (true);
        capture.handleAnalysisRequest (settings);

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
    }

    AnalysisState stateFor (MasterProposalBuilder::Outcome outcome)
    {
        switch (outcome)
        {
            case MasterProposalBuilder::Outcome::proposal:
                return AnalysisState::ready;
            case MasterProposalBuilder::Outcome::notEnoughMusic:
                return AnalysisState::notEnoughMusic;
            case MasterProposalBuilder::Outcome::unavailable:
            case MasterProposalBuilder::Outcome::stopped:
                break;
        }
        return AnalysisState::unavailable;
    }

    // Every parameter's value, in host order.
    std::vector<std::pair<juce::String, float>> parameterValues (const SavedSettings& settings)
    {
        std::vector<std::pair<juce::String, float>> values;
        for (const auto& definition : floatParameterDefinitions)
            values.emplace_back (definition.id, settings.value (definition.id));
        for (const auto* id : { ParamIds::style, ParamIds::match, ParamIds::bypass })
            values.emplace_back (id, settings.value (id));
        return values;
    }
} // namespace

OfflineAnalysis OfflineAnalysis::run (SavedSettings& settings, double hostRate, int hostChannels, const OfflineRenderer::BlockSource& source,
                                      const OfflineRenderer::ProgressCallback& progress)
{
    const double sampleRate = MasteringEngine::acceptedSampleRate (hostRate);
    const int channels = MasteringEngine::acceptedChannels (hostChannels);

    OfflineAnalysis outcome;
    outcome.calibrationBefore = outcome.calibrationAfter = settings.getCalibration();

    AnalysisCapture capture;
    capture.prepare (channels, sampleRate);
    captureSection (capture, settings.snapshot(), hostChannels, source, progress);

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

    outcome.state = stateFor (built.outcome);
    if (outcome.state != AnalysisState::ready)
        return outcome;

    const auto before = parameterValues (settings);
    settings.applyProposal (built.proposal, built.measuredLoudness);
    outcome.calibrationAfter = settings.getCalibration();
    for (const auto& [id, value] : before)
        if (const float after = settings.value (id.toRawUTF8()); after != value)
            outcome.changes.push_back ({ id, { value, after } });
    return outcome;
}
} // namespace quorvel::offline

#include "offline/SectionAnalysis.h"

#include <stdexcept>

namespace quorvel::offline
{
SectionAnalysis SectionAnalysis::run (const std::vector<const InputAudio*>& inputs, const std::vector<const AudioMeasurements*>& measured,
                                      const juce::MemoryBlock& state, std::optional<double> analyseAt,
                                      const OfflineRenderer::ProgressCallback& progress)
{
    SectionAnalysis result;
    result.state = state;

    int chosen = -1;
    juce::int64 chosenStart = 0;
    double loudest = -1000.0, longest = 0.0;
    for (size_t i = 0; i < inputs.size(); ++i)
    {
        const auto& in = *inputs[i];
        const int needed = OfflineAnalysis::captureLength (in.getSampleRate());
        longest = std::max (longest, in.getDurationSeconds());
        if (in.getLength() < needed)
            continue;
        auto start = loudestWindowStart (*measured[i], in.getLength(), needed);
        if (analyseAt.has_value())
            start = juce::jlimit<juce::int64> (0, in.getLength() - needed, std::llround (*analyseAt * in.getSampleRate()));
        const double loudness = windowLoudness (*measured[i], start, needed);
        if (chosen < 0 || loudness > loudest)
        {
            chosen = (int) i;
            chosenStart = start;
            loudest = loudness;
        }
    }

    if (chosen < 0)
    {
        result.note = "not enough music: the analysis needs 20 seconds and the " + juce::String (inputs.size() > 1 ? "longest track" : "file")
            + " has " + juce::String (longest, 1);
        return result;
    }

    const auto& in = *inputs[(size_t) chosen];
    auto settings = SavedSettings::read (state);
    if (! settings.has_value())
        throw std::runtime_error ("the settings are not a Quorvel plug-in state");
    auto reader = in.read (chosenStart);
    result.outcome = OfflineAnalysis::run (
        *settings, in.getSampleRate(), in.getNumChannels(), [&] (juce::AudioBuffer<float>& block, int n) { reader->next (block, n); }, progress);
    result.state = settings->write();
    result.fromSeconds = (double) chosenStart / in.getSampleRate();
    result.sectionInputLufs = loudest;
    result.inputName = in.getName();
    return result;
}

std::optional<float> SectionAnalysis::startingCalibration (float sectionCalibration,
                                                           const std::vector<std::shared_ptr<const GatedLoudness>>& inputGating) const
{
    if (! outcome.has_value() || outcome->state != AnalysisState::ready)
        return std::nullopt;
    const double whole = GatedLoudness::programmeLoudness (inputGating);
    if (whole > -99.9 && sectionInputLufs > -99.9)
        return sectionCalibration + (float) juce::jlimit (-12.0, 12.0, whole - sectionInputLufs);
    return std::nullopt;
}
} // namespace quorvel::offline

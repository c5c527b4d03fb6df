#pragma once

#include "offline/AudioMeasurements.h"
#include "offline/InputAudio.h"

#include <memory>
#include <vector>

namespace quorvel::app
{
/** One mix opened in the app: the file as the offline stages read it, its audio decoded for
    playback, its loudness measured, and the outline the overview draws. */
class MixFile
{
public:
    /** Opens, decodes and measures a file; throws offline::InputError with the reason when it
        cannot be mastered. */
    static std::unique_ptr<MixFile> open (const juce::File& file);

    /** The built-in demo mix, for trying the app without a file. */
    static std::unique_ptr<MixFile> demo();

    const offline::InputAudio& getInput() const noexcept { return *input; }
    std::shared_ptr<const juce::AudioBuffer<float>> getAudio() const noexcept { return audio; }
    const offline::AudioMeasurements& getMeasurements() const noexcept { return measurements; }
    double getSampleRate() const noexcept { return input->getSampleRate(); }
    juce::int64 getLength() const noexcept { return audio->getNumSamples(); }
    const juce::String& getName() const noexcept { return input->getName(); }

    /** The largest magnitude of each of `outlineColumns` equal stretches of the file. */
    const std::vector<float>& getOutline() const noexcept { return outline; }
    static constexpr int outlineColumns = 2048;

    /** Where the loudest 20 s (or the whole file, when shorter) starts, in samples. */
    juce::int64 loudestSectionStart (int sectionLength) const;

private:
    explicit MixFile (std::unique_ptr<offline::InputAudio> input);

    std::unique_ptr<offline::InputAudio> input;
    std::shared_ptr<const juce::AudioBuffer<float>> audio;
    offline::AudioMeasurements measurements;
    std::vector<float> outline;
};
} // namespace quorvel::app

#include "app/MixFile.h"

#include <algorithm>
#include <cmath>

namespace quorvel::app
{
std::unique_ptr<MixFile> MixFile::open (const juce::File& file)
{
    return std::unique_ptr<MixFile> (new MixFile (offline::InputAudio::openFile (file)));
}

std::unique_ptr<MixFile> MixFile::demo()
{
    return std::unique_ptr<MixFile> (new MixFile (offline::InputAudio::demoMix()));
}

MixFile::MixFile (std::unique_ptr<offline::InputAudio> in)
    : input (std::move (in))
{
    const auto length = input->getLength();
    if (length > std::numeric_limits<int>::max())
        throw offline::InputError ("'" + input->getName().toStdString() + "' is too long to play");

    auto decoded = std::make_shared<juce::AudioBuffer<float>> (input->getNumChannels(), (int) length);
    input->read()->next (*decoded, (int) length);
    audio = decoded;
    measurements = offline::measureAudio (*decoded, input->getSampleRate());

    outline.assign ((size_t) outlineColumns, 0.0f);
    for (int column = 0; column < outlineColumns; ++column)
    {
        const auto from = (int) (length * column / outlineColumns);
        const auto to = std::max (from + 1, (int) (length * (column + 1) / outlineColumns));
        float peak = 0.0f;
        for (int ch = 0; ch < decoded->getNumChannels(); ++ch)
            if (from < decoded->getNumSamples())
                peak = std::max (peak, decoded->getMagnitude (ch, from, std::min (to, decoded->getNumSamples()) - from));
        outline[(size_t) column] = peak;
    }
}

juce::int64 MixFile::loudestSectionStart (int sectionLength) const
{
    return offline::loudestWindowStart (measurements, getLength(), sectionLength);
}
} // namespace quorvel::app

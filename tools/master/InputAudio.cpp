#include "InputAudio.h"

#include "DemoMix.h"
#include "Mp3Format.h"

namespace quorvel::tools
{
namespace
{
    juce::AudioFormatManager& inputFormats()
    {
        // Registered once, read-only afterwards: several jobs may open readers at the same time.
        static const std::unique_ptr<juce::AudioFormatManager> formats = []
        {
            auto f = std::make_unique<juce::AudioFormatManager>();
            f->registerFormat (new juce::WavAudioFormat(), true);
            f->registerFormat (new juce::AiffAudioFormat(), false);
           #if JUCE_USE_FLAC
            f->registerFormat (new juce::FlacAudioFormat(), false);
           #endif
           #if JUCE_USE_OGGVORBIS
            f->registerFormat (new juce::OggVorbisAudioFormat(), false);
           #endif
            f->registerFormat (createMp3Format().release(), false);
            return f;
        }();
        return *formats;
    }
} // namespace

InputAudio::~InputAudio() = default;

std::unique_ptr<juce::AudioFormatReader> InputAudio::createReader() const
{
    if (! file.existsAsFile())
        throw InputError ("cannot read '" + file.getFullPathName().toStdString() + "': no such file");

    std::unique_ptr<juce::AudioFormatReader> reader (inputFormats().createReaderFor (file));
    if (reader == nullptr)
        throw InputError ("cannot read '" + file.getFullPathName().toStdString()
                          + "': not a WAV, AIFF, FLAC, Ogg Vorbis or MP3 file, or unreadable");
    return reader;
}

std::unique_ptr<InputAudio> InputAudio::openFile (const juce::File& f)
{
    std::unique_ptr<InputAudio> input (new InputAudio());
    input->file = f;
    input->name = f.getFileName();
    const auto reader = input->createReader();
    const auto fileName = f.getFileName().toStdString();

    if (reader->numChannels < 1 || reader->numChannels > 2)
        throw InputError ("'" + fileName + "' has " + std::to_string (reader->numChannels)
                          + " channels; only mono and stereo can be mastered");
    if (reader->lengthInSamples <= 0)
        throw InputError ("'" + fileName + "' holds no audio");
    if (reader->sampleRate < 8000.0 || reader->sampleRate > 384000.0)
        throw InputError ("'" + fileName + "' has a sample rate of " + juce::String (reader->sampleRate).toStdString()
                          + " Hz; Quorvel works from 8000 to 384000 Hz");

    input->sampleRate = reader->sampleRate;
    input->numChannels = (int) reader->numChannels;
    input->length = reader->lengthInSamples;
    return input;
}

std::unique_ptr<InputAudio> InputAudio::demoMix()
{
    std::unique_ptr<InputAudio> input (new InputAudio());
    input->name = "built-in demo mix";
    input->sampleRate = 48000.0;
    input->demo = std::make_shared<const juce::AudioBuffer<float>> (makeDemoMix (48000.0, 60.0));
    input->numChannels = input->demo->getNumChannels();
    input->length = input->demo->getNumSamples();
    return input;
}

std::unique_ptr<InputPassReader> InputAudio::read (juce::int64 start) const
{
    if (demo != nullptr)
        return std::make_unique<InputPassReader> (demo, start);
    return std::make_unique<InputPassReader> (createReader(), start, length, name);
}

InputPassReader::InputPassReader (std::unique_ptr<juce::AudioFormatReader> r, juce::int64 start, juce::int64 total, juce::String fileName)
    : reader (std::move (r)), position (start), length (total), name (std::move (fileName))
{
}

InputPassReader::InputPassReader (std::shared_ptr<const juce::AudioBuffer<float>> audio, juce::int64 start)
    : memory (std::move (audio)), position (start), length (memory->getNumSamples())
{
}

void InputPassReader::next (juce::AudioBuffer<float>& block, int numSamples)
{
    const int available = (int) juce::jlimit<juce::int64> (0, numSamples, length - position);

    if (memory != nullptr)
    {
        for (int ch = 0; ch < block.getNumChannels() && available > 0; ++ch)
            block.copyFrom (ch, 0, *memory, std::min (ch, memory->getNumChannels() - 1), (int) position, available);
    }
    else if (available > 0)
    {
        // A mono file fills the one channel of a mono job.
        if (! reader->read (&block, 0, available, position, true, true))
            throw InputError ("cannot read '" + name.toStdString() + "': the file is damaged");
    }

    for (int ch = 0; ch < block.getNumChannels() && available < numSamples; ++ch)
        block.clear (ch, available, numSamples - available);
    position += numSamples;
}
} // namespace quorvel::tools

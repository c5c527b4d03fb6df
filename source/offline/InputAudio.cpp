#include "offline/InputAudio.h"

#include "offline/DemoMix.h"

#include <cstring>
#include <optional>

namespace quorvel::offline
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
            f->registerFormat (new juce::MP3AudioFormat(), false);
            return f;
        }();
        return *formats;
    }

    bool isMp3 (const juce::AudioFormatReader& reader)
    {
        static const juce::String mp3Name = juce::MP3AudioFormat().getFormatName();
        return reader.getFormatName() == mp3Name;
    }

    /** The length an MP3 file states: the frame count of the Xing or Info frame that encoders
        put first (after any ID3 tag), in samples, or nothing where there is none. The
        framework's reader counts 1152 samples to a frame, as MPEG-1 frames hold; MPEG-2 and 2.5
        frames hold 576. */
    std::optional<juce::int64> statedMp3Length (const juce::File& file)
    {
        juce::FileInputStream in (file);
        if (in.failedToOpen())
            return {};
        juce::uint8 id3[10] {};
        juce::int64 start = 0;
        if (in.read (id3, 10) == 10 && id3[0] == 'I' && id3[1] == 'D' && id3[2] == '3')
            start = 10
                + ((juce::int64) (id3[6] & 0x7f) << 21 | (juce::int64) (id3[7] & 0x7f) << 14 | (juce::int64) (id3[8] & 0x7f) << 7
                   | (juce::int64) (id3[9] & 0x7f));

        // The frame header (sync, layer III), the side information, then the tag.
        juce::uint8 frame[48] {};
        if (! in.setPosition (start) || in.read (frame, (int) sizeof (frame)) != (int) sizeof (frame))
            return {};
        if (frame[0] != 0xff || (frame[1] & 0xe0) != 0xe0 || ((frame[1] >> 1) & 3) != 1)
            return {};
        const bool mpeg1 = (frame[1] & 0x18) == 0x18, mono = (frame[3] >> 6) == 3;
        const juce::uint8* tag = frame + 4 + (mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17));
        if (std::memcmp (tag, "Xing", 4) != 0 && std::memcmp (tag, "Info", 4) != 0)
            return {};
        const auto flags = juce::ByteOrder::bigEndianInt (tag + 4), frames = juce::ByteOrder::bigEndianInt (tag + 8);
        if ((flags & 1) == 0 || frames == 0)
            return {};
        return (juce::int64) frames * (mpeg1 ? 1152 : 576);
    }

    /** How long an MP3 that does not state its length is: as far as it decodes. The framework
        estimates such a length from the file's size and its first frame, which misses by much
        where the bit rate varies. Every frame holds a multiple of 576 samples, and none more
        than 48 samples a byte. */
    juce::int64 decodedMp3Length (juce::AudioFormatReader& reader, juce::int64 fileSize)
    {
        juce::AudioBuffer<float> frame ((int) reader.numChannels, 576);
        const juce::int64 most = fileSize * 48;
        for (juce::int64 at = 0; at < most; at += frame.getNumSamples())
            if (! reader.read (&frame, 0, frame.getNumSamples(), at, true, true))
                return at;
        return most;
    }

    juce::String seconds (juce::int64 samples, double rate)
    {
        return juce::String ((double) samples / rate, 1) + " s";
    }
} // namespace

InputAudio::~InputAudio() = default;

std::unique_ptr<juce::AudioFormatReader> InputAudio::createReader() const
{
    if (! file.existsAsFile())
        throw InputError ("cannot read '" + file.getFullPathName().toStdString() + "': no such file");

    std::unique_ptr<juce::AudioFormatReader> reader (inputFormats().createReaderFor (file));
    if (reader == nullptr)
        throw InputError ("cannot read '" + file.getFullPathName().toStdString() + "': not a WAV, AIFF, FLAC, Ogg Vorbis or MP3 file, or unreadable");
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
        throw InputError ("'" + fileName + "' has " + std::to_string (reader->numChannels) + " channels; only mono and stereo can be mastered");
    if (reader->sampleRate < 8000.0 || reader->sampleRate > 384000.0)
        throw InputError ("'" + fileName + "' has a sample rate of " + juce::String (reader->sampleRate).toStdString()
                          + " Hz; Quorvel works from 8000 to 384000 Hz");

    input->sampleRate = reader->sampleRate;
    input->numChannels = (int) reader->numChannels;
    input->length = reader->lengthInSamples;
    if (isMp3 (*reader))
    {
        if (const auto stated = statedMp3Length (f))
        {
            input->length = *stated;
            input->lengthStated = true;
        }
        else
            input->length = decodedMp3Length (*reader, f.getSize());
    }
    if (input->length <= 0)
        throw InputError ("'" + fileName + "' holds no audio");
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
    return std::make_unique<InputPassReader> (createReader(), start, length, name, lengthStated);
}

InputPassReader::InputPassReader (std::unique_ptr<juce::AudioFormatReader> r, juce::int64 start, juce::int64 total, juce::String fileName,
                                  bool stated)
    : reader (std::move (r)),
      position (start),
      length (total),
      name (std::move (fileName)),
      lengthStated (stated)
{
}

InputPassReader::InputPassReader (std::shared_ptr<const juce::AudioBuffer<float>> audio, juce::int64 start)
    : memory (std::move (audio)),
      position (start),
      length (memory->getNumSamples())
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
        {
            if (lengthStated)
                throw InputError ("'" + name.toStdString() + "' is cut short: its audio stops after about "
                                  + seconds (position, reader->sampleRate).toStdString() + " of the "
                                  + seconds (length, reader->sampleRate).toStdString() + " its header gives");
            throw InputError ("cannot read '" + name.toStdString() + "': the file is damaged");
        }
    }

    for (int ch = 0; ch < block.getNumChannels() && available < numSamples; ++ch)
        block.clear (ch, available, numSamples - available);
    position += numSamples;
}
} // namespace quorvel::offline

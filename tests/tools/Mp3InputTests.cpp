// MP3 input as users bring it: real MP3 files, made by an encoder (LAME) from generated music,
// mastered on the target under the ceiling; cut or false ones refused in one line.

#include "offline/InputAudio.h"
#include "support/MusicFixtures.h"
#include "ToolTestSupport.h"

namespace
{
using quorvel::test::WrittenFileMeter;

class Mp3Input : public quorvel::test::ToolTestFolder
{
protected:
    // The music as a 16-bit WAV, encoded to `name` with the encoder's `options`.
    juce::File encodeMp3 (const juce::String& name, const juce::AudioBuffer<float>& music, double rate, const std::vector<std::string>& options)
    {
        const auto wav = quorvel::test::writeAudioFile (folder.getChildFile (name + ".wav"), music, rate, 16);
        const auto mp3 = folder.getChildFile (name);
        auto arguments = options;
        arguments.push_back (wav.getFullPathName().toStdString());
        arguments.push_back (mp3.getFullPathName().toStdString());
        lame (arguments);
        EXPECT_TRUE (wav.deleteFile());
        return mp3;
    }

    static void lame (const std::vector<std::string>& arguments)
    {
        std::vector<std::string> command { QUORVEL_LAME_PROGRAM, "--quiet" };
        command.insert (command.end(), arguments.begin(), arguments.end());
        const auto run = quorvel::test::runChildProcess (command, std::chrono::minutes (2));
        EXPECT_TRUE (run.exitedWith (0)) << "lame " << run.describe() << "\n" << run.output;
    }

    juce::File firstBytes (const juce::File& source, const juce::String& name, double fraction)
    {
        juce::MemoryBlock data;
        EXPECT_TRUE (source.loadFileAsData (data));
        const auto cut = folder.getChildFile (name);
        EXPECT_TRUE (cut.replaceWithData (data.getData(), std::max<size_t> (10, (size_t) ((double) data.getSize() * fraction))));
        return cut;
    }
};
} // namespace

TEST_F (Mp3Input, EncodedMusicIsMasteredOnTheTargetUnderTheCeiling)
{
    // MPEG-1 with its frame count in the first frame, and without it at a variable bit rate (the
    // length is then found by decoding), MPEG-2 at 22.05 kHz (frames of 576 samples), and mono.
    struct Encoding
    {
        const char* name;
        std::vector<std::string> options;
        double rate;
        int channels;
    };
    const Encoding encodings[] = {
        { "cbr.mp3", { "-b", "192" }, 44100.0, 2 },
        { "vbr-untagged.mp3", { "-V", "2", "-t" }, 48000.0, 2 },
        { "mpeg2.mp3", { "-V", "4", "--resample", "22.05" }, 22050.0, 2 },
        { "mono.mp3", { "-b", "96", "-m", "m" }, 44100.0, 1 },
    };
    constexpr double seconds = 8.0, target = -14.0, ceiling = -1.0;

    for (const auto& e : encodings)
    {
        SCOPED_TRACE (e.name);
        const double sourceRate = e.rate == 22050.0 ? 44100.0 : e.rate;
        const auto music = quorvel::test::quietIntroLoudChorus (sourceRate, e.channels, seconds);
        const auto mp3 = encodeMp3 (e.name, music, sourceRate, e.options);
        const auto out = folder.getChildFile (juce::String (e.name) + ".wav");
        const auto json = folder.getChildFile (juce::String (e.name) + ".json");

        const auto result = quorvel::test::runMasterProgram ({ mp3.getFullPathName(), "-o", out.getFullPathName(), "--target", juce::String (target),
                                                               "--ceiling", juce::String (ceiling), "--report", json.getFullPathName() });
        ASSERT_EQ (result.exitCode, 0) << result.output;

        // All of the music (the encoder adds under three frames of delay and padding), no more.
        const WrittenFileMeter measured (out);
        EXPECT_EQ (measured.channels, e.channels);
        EXPECT_GE (measured.samples, (int) (seconds * e.rate));
        EXPECT_LE (measured.samples, (int) (seconds * e.rate) + 3 * 1152);

        EXPECT_NEAR (measured.integratedLufs, target, 0.1);
        EXPECT_LE (measured.truePeakDb, ceiling);
        EXPECT_LE (measured.referenceTruePeakDb, ceiling);

        // The tool decodes the music the encoder's own decoder does: the same loudness (the
        // encoder's low-pass filter makes it differ from the source's).
        const auto decoded = folder.getChildFile (juce::String (e.name) + "-decoded.wav");
        lame ({ "--decode", mp3.getFullPathName().toStdString(), decoded.getFullPathName().toStdString() });
        EXPECT_NEAR ((double) juce::JSON::parse (json)["inputLoudness"]["integratedLufs"], WrittenFileMeter (decoded).integratedLufs, 0.1);
    }
}

TEST_F (Mp3Input, CutOrFalseMp3IsRefusedInOneLineAndNothingWritten)
{
    const auto music = quorvel::test::denseLoudMix (44100.0, 2, 6.0);
    const auto mpeg1 = encodeMp3 ("whole.mp3", music, 44100.0, { "-b", "192" });
    const auto mpeg2 = encodeMp3 ("whole-22k.mp3", music, 44100.0, { "-b", "64", "--resample", "22.05" });
    const auto text = folder.getChildFile ("notes.mp3");
    ASSERT_TRUE (text.replaceWithText ("this is not audio"));

    struct Case
    {
        juce::File file;
        const char* message;
    };
    const Case cases[] = {
        { text, "not a WAV, AIFF, FLAC, Ogg Vorbis or MP3 file" },
        { firstBytes (mpeg1, "ten-bytes.mp3", 0.0), "not a WAV, AIFF, FLAC, Ogg Vorbis or MP3 file" },
        { firstBytes (mpeg1, "cut.mp3", 0.6), "'cut.mp3' is cut short: its audio stops after about" },
        { firstBytes (mpeg1, "cut-early.mp3", 0.05), "'cut-early.mp3' is cut short" },
        { firstBytes (mpeg2, "cut-22k.mp3", 0.6), "'cut-22k.mp3' is cut short" },
    };

    const auto before = folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no).size();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFileName());
        const auto result = quorvel::test::runMasterProgram ({ c.file.getFullPathName() });
        EXPECT_EQ (result.exitCode, 1) << result.output;
        EXPECT_TRUE (result.output.contains (c.message)) << result.output;
        if (result.output.contains ("cut short"))
            EXPECT_TRUE (result.output.contains (" of the 6.") && result.output.contains (" s its header gives")) << result.output;
        EXPECT_EQ (result.output.trim().indexOfChar ('\n'), -1) << "one line: " << result.output;
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no).size(), before) << "nothing written";
    }
}

TEST_F (Mp3Input, EveryPassFromAnyPointReadsTheSamplesReadingThroughGives)
{
    // The analysis reads from its section's start, the renders from the file's, each pass with a
    // reader of its own: the same samples either way, in MPEG-2 streams too (the framework's MP3
    // reader finds its place exactly when it starts there, not when moved after reading).
    const auto music = quorvel::test::denseLoudMix (44100.0, 2, 5.0);
    for (const auto& [name, options] :
         { std::pair<const char*, std::vector<std::string>> { "mpeg1.mp3", { "-b", "160" } }, { "mpeg2.mp3", { "-b", "64", "--resample", "24" } } })
    {
        SCOPED_TRACE (name);
        const auto input = quorvel::offline::InputAudio::openFile (encodeMp3 (name, music, 44100.0, options));
        const int length = (int) input->getLength();
        juce::AudioBuffer<float> whole (2, length);
        input->read()->next (whole, length);

        for (const int start : { 1, 575, 1152 * 37 + 5, length / 2, length - 1000 })
        {
            juce::AudioBuffer<float> part (2, 1000);
            input->read (start)->next (part, 1000);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 1000; ++i)
                    ASSERT_EQ (part.getSample (ch, i), whole.getSample (ch, start + i)) << "from " << start << ", channel " << ch << ", sample " << i;
        }
    }
}

// MATCH in the plug-in: play the song, match, and the next pass lands on the target. The songs
// go through the processor in host blocks exactly as a host plays them; the masters are read by
// libebur128.

#include "support/MusicFixtures.h"
#include "ToolTestSupport.h"

#include "analysis/LoudnessMatch.h"
#include "shell/ParameterIds.h"
#include "support/AllocationCounter.h"
#include "support/ProcessorHarness.h"

#include <ebur128.h>

#include <gtest/gtest.h>

using namespace quorvel;

namespace
{
struct Reading
{
    double integratedLufs = -HUGE_VAL, truePeakDb = -200.0;
};

Reading readMaster (const juce::AudioBuffer<float>& audio, double rate)
{
    const int channels = audio.getNumChannels(), samples = audio.getNumSamples();
    std::unique_ptr<ebur128_state, void (*) (ebur128_state*)> meter (
        ebur128_init ((unsigned) channels, (unsigned long) std::lround (rate), EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK),
        [] (ebur128_state* s) { ebur128_destroy (&s); });
    std::vector<float> interleaved ((size_t) (samples * channels));
    for (int i = 0; i < samples; ++i)
        for (int ch = 0; ch < channels; ++ch)
            interleaved[(size_t) (i * channels + ch)] = audio.getSample (ch, i);
    ebur128_add_frames_float (meter.get(), interleaved.data(), (size_t) samples);

    Reading r;
    ebur128_loudness_global (meter.get(), &r.integratedLufs);
    double peak = 0.0, value = 0.0;
    for (int ch = 0; ch < channels; ++ch)
        if (ebur128_true_peak (meter.get(), (unsigned) ch, &value) == EBUR128_SUCCESS)
            peak = std::max (peak, value);
    r.truePeakDb = 20.0 * std::log10 (std::max (1.0e-9, peak));
    return r;
}

/** A host playing a song through the plug-in: analysis of a section, passes, MATCH. */
class MatchSession
{
public:
    MatchSession (double sampleRate, float target, float ceiling)
        : rate (sampleRate),
          h (2, sampleRate, 512)
    {
        h.set (ParamIds::target, target);
        h.set (ParamIds::ceiling, ceiling);
    }

    /** ANALYZE on the 20 s from `fromSeconds`, played as the host would, until the proposal is applied. */
    void analyse (const juce::AudioBuffer<float>& song, double fromSeconds)
    {
        ASSERT_TRUE (h->requestAnalysis());
        const int start = (int) (fromSeconds * rate), length = (int) (21.0 * rate);
        juce::AudioBuffer<float> section (2, length);
        for (int ch = 0; ch < 2; ++ch)
            section.copyFrom (ch, 0, song, ch, start, length);
        h.process (section, 512);
        ASSERT_TRUE (test::pumpMessagesUntil ([&] { return h->getAnalysisState() == (int) AnalysisState::ready; }));
    }

    /** The whole song, played once; returns the master as the host records it. */
    juce::AudioBuffer<float> play (const juce::AudioBuffer<float>& song)
    {
        juce::AudioBuffer<float> master (song);
        playInPlace (master);
        return master;
    }

    /** Host blocks of 512, in place; what the audio thread allocates is counted. */
    void playInPlace (juce::AudioBuffer<float>& audio)
    {
        juce::MidiBuffer midi;
        for (int start = 0; start < audio.getNumSamples(); start += 512)
        {
            juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, start, std::min (512, audio.getNumSamples() - start));
            test::ScopedAllocationCounter counter;
            h->processBlock (view, midi);
            audioThreadAllocations += counter.allocations();
        }
    }

    std::size_t audioThreadAllocations = 0;

    LoudnessMatch match() { return h->matchLoudness(); }

    double rate;
    test::ProcessorHarness h;
};

struct Song
{
    const char* name;
    juce::AudioBuffer<float> (*make) (double rate, int channels, double seconds);
};
const Song verseAndChorus { "verse and chorus", test::quietIntroLoudChorus };
const Song dense { "dense", test::denseLoudMix };
} // namespace

// One MATCH after a pass lands within 0.3 LU, a second within 0.1 LU, the true peak under the
// ceiling, whichever way the analysed section was off: the loud chorus (the song comes out
// quieter than the target) or the quiet intro (far louder).
TEST (LoudnessMatch, OnePassAndMatchLandOnTheTargetASecondRefinesIt)
{
    struct Case
    {
        const Song& song;
        double rate;
        float target, ceiling;
        double analysedFrom;
    };
    const Case cases[] = {
        { verseAndChorus, 48000.0, -14.0f, -1.0f, 100.0 }, { verseAndChorus, 44100.0, -18.0f, -0.3f, 100.0 }, { dense, 44100.0, -9.0f, -1.0f, 60.0 },
        { verseAndChorus, 48000.0, -14.0f, -0.3f, 20.0 },  { verseAndChorus, 44100.0, -9.0f, -0.3f, 20.0 },   { dense, 48000.0, -9.0f, -0.3f, 60.0 },
        { dense, 44100.0, -18.0f, -1.0f, 60.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.song.name) + " at " + juce::String (c.rate) + " Hz, " + juce::String (c.target) + " LUFS, "
                      + juce::String (c.ceiling) + " dBTP, analysed from " + juce::String (c.analysedFrom) + " s");
        const auto song = c.song.make (c.rate, 2, 180.0);
        if (&c.song == &verseAndChorus)
        {
            ebur128_state* lra = ebur128_init (2, (unsigned long) c.rate, EBUR128_MODE_LRA);
            std::vector<float> interleaved ((size_t) song.getNumSamples() * 2);
            for (int i = 0; i < song.getNumSamples(); ++i)
                for (int ch = 0; ch < 2; ++ch)
                    interleaved[(size_t) (2 * i + ch)] = song.getSample (ch, i);
            ebur128_add_frames_float (lra, interleaved.data(), (size_t) song.getNumSamples());
            double range = 0.0;
            ebur128_loudness_range (lra, &range);
            ebur128_destroy (&lra);
            ASSERT_GE (range, 8.0) << "the song should have a wide loudness range";
        }

        MatchSession session (c.rate, c.target, c.ceiling);
        session.analyse (song, c.analysedFrom);
        const auto before = readMaster (session.play (song), c.rate);

        const auto first = session.match();
        ASSERT_EQ (first.verdict, LoudnessMatch::Verdict::matched);
        EXPECT_NEAR (first.measuredLufs, before.integratedLufs, 0.1) << "the pass reads the master as exported";
        const auto once = readMaster (session.play (song), c.rate);
        EXPECT_NEAR (once.integratedLufs, c.target, 0.3) << "before MATCH: " << before.integratedLufs;
        EXPECT_LE (once.truePeakDb, c.ceiling + 0.01);

        ASSERT_EQ (session.match().verdict, LoudnessMatch::Verdict::matched);
        const auto twice = readMaster (session.play (song), c.rate);
        EXPECT_NEAR (twice.integratedLufs, c.target, 0.1) << "after one MATCH: " << once.integratedLufs;
        EXPECT_LE (twice.truePeakDb, c.ceiling + 0.01);
    }
}

// What the pass leaves out (bypassed and gain-matched stretches, the silence of a stopped host,
// the audio before a setting changed) moves the correction by no more than 0.05 LU, and the
// measuring allocates nothing on the audio thread.
TEST (LoudnessMatch, LeftOutAudioDoesNotMoveTheCorrection)
{
    constexpr double rate = 48000.0;
    const auto song = test::denseLoudMix (rate, 2, 60.0);
    const int third = song.getNumSamples() / 3;

    struct Case
    {
        const char* name;
        std::function<void (MatchSession&)> play;
    };
    const auto playRange = [&] (MatchSession& s, int from, int to)
    {
        juce::AudioBuffer<float> part (2, to - from);
        for (int ch = 0; ch < 2; ++ch)
            part.copyFrom (ch, 0, song, ch, from, to - from);
        s.playInPlace (part);
    };
    const auto withStretch = [&] (const char* id)
    {
        return [&, id] (MatchSession& s)
        {
            playRange (s, 0, third);
            s.h.set (id, 1.0f);
            playRange (s, third, 2 * third);
            s.h.set (id, 0.0f);
            playRange (s, 2 * third, song.getNumSamples());
        };
    };
    const float bassAfter = 1.5f;
    const Case cases[] = {
        { "clean",
          [&] (MatchSession& s)
          {
              s.h.set (ParamIds::bass, bassAfter);
              playRange (s, 0, song.getNumSamples());
          } },
        { "bypassed stretch",
          [&] (MatchSession& s)
          {
              s.h.set (ParamIds::bass, bassAfter);
              withStretch (ParamIds::bypass) (s);
          } },
        { "gain-matched stretch",
          [&] (MatchSession& s)
          {
              s.h.set (ParamIds::bass, bassAfter);
              withStretch (ParamIds::match) (s);
          } },
        { "stopped host's silence",
          [&] (MatchSession& s)
          {
              s.h.set (ParamIds::bass, bassAfter);
              playRange (s, 0, third);
              juce::AudioBuffer<float> silence (2, (int) (8 * rate));
              silence.clear();
              s.playInPlace (silence);
              playRange (s, third, song.getNumSamples());
          } },
        { "setting changed after a third",
          [&] (MatchSession& s)
          {
              playRange (s, 0, third);
              s.h.set (ParamIds::bass, bassAfter);
              playRange (s, third, song.getNumSamples());
          } },
    };

    double clean = 0.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MatchSession session (rate, -10.0f, -1.0f);
        session.analyse (song, 20.0);
        c.play (session);
        EXPECT_EQ (session.audioThreadAllocations, 0u);
        const auto match = LoudnessMatch::forPass (session.h->getPassReadings());
        ASSERT_EQ (match.verdict, LoudnessMatch::Verdict::matched);
        if (&c == &cases[0])
            clean = match.newCalibration;
        else
            EXPECT_NEAR (match.newCalibration, clean, 0.05);
    }
}

// MATCH acts only on an analysed master measured for ten seconds; on near-silence and on a target
// the ceiling puts out of reach it says why and leaves the calibration alone; a match is saved
// with the state.
TEST (LoudnessMatch, SaysWhyWhenItCannotHelpAndKeepsAMatchInTheState)
{
    constexpr double rate = 44100.0;
    const auto song = test::denseLoudMix (rate, 2, 45.0);
    const auto part = [&] (double seconds, float gain = 1.0f)
    {
        juce::AudioBuffer<float> audio (2, (int) (seconds * rate));
        audio.clear();
        for (int ch = 0; ch < 2; ++ch)
            audio.addFrom (ch, 0, song, ch, 0, audio.getNumSamples(), gain);
        return audio;
    };

    {
        SCOPED_TRACE ("no analysed master");
        MatchSession session (rate, -14.0f, -1.0f);
        session.play (part (15.0));
        EXPECT_FALSE (session.h->canMatchLoudness());
    }

    MatchSession session (rate, -14.0f, -1.0f);
    session.analyse (song, 10.0);
    const float analysed = session.h->getCalibration();
    session.play (part (8.0));
    EXPECT_FALSE (session.h->canMatchLoudness()) << "under ten seconds";
    EXPECT_EQ (session.match().verdict, LoudnessMatch::Verdict::tooShort);
    session.play (part (3.0));
    EXPECT_TRUE (session.h->canMatchLoudness());

    // A setting moved since: the pass starts again.
    session.h.set (ParamIds::bass, 1.0f);
    session.play (part (1.0));
    EXPECT_FALSE (session.h->canMatchLoudness());

    // Near-silence: nothing passes the loudness gates.
    session.h.set (ParamIds::bass, 0.0f);
    session.play (part (12.0, 1.0e-4f));
    auto refused = session.match();
    EXPECT_EQ (refused.verdict, LoudnessMatch::Verdict::tooQuiet) << refused.measuredLufs << " over " << refused.seconds << " s";
    EXPECT_EQ (session.h->getCalibration(), analysed);

    // The loudest target under the lowest ceiling: the limiters cannot get there.
    session.h.set (ParamIds::target, -6.0f);
    session.h.set (ParamIds::ceiling, -6.0f);
    session.play (part (15.0));
    refused = session.match();
    EXPECT_EQ (refused.verdict, LoudnessMatch::Verdict::unreachable);
    EXPECT_LT (refused.reachableLufs, -6.0);
    EXPECT_GT (refused.reachableLufs, -20.0);
    EXPECT_EQ (session.h->getCalibration(), analysed);

    session.h.set (ParamIds::target, -14.0f);
    session.h.set (ParamIds::ceiling, -1.0f);
    session.play (part (15.0));
    const auto matched = session.match();
    ASSERT_EQ (matched.verdict, LoudnessMatch::Verdict::matched);
    EXPECT_EQ (session.h->getCalibration(), matched.newCalibration);

    juce::MemoryBlock state;
    session.h->getStateInformation (state);
    test::ProcessorHarness fresh (2, rate, 512);
    fresh->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_EQ (fresh->getCalibration(), matched.newCalibration);
    EXPECT_TRUE (fresh->isAnalysed());
}

// The model of the limiters against the real thing: a song analysed on its quiet intro (its
// chorus held down hard), played at other calibrations. The model's loudness change follows
// the real one, gates and all (at 5 dB down the verse drops out of the reading).
TEST (LoudnessMatch, TheLimiterModelFollowsTheRealLoudnessChange)
{
    constexpr double rate = 48000.0;
    const auto song = test::quietIntroLoudChorus (rate, 2, 180.0);
    MatchSession session (rate, -14.0f, -0.3f);
    session.analyse (song, 20.0);
    const auto base = readMaster (session.play (song), rate);
    const auto pass = session.h->getPassReadings();
    EXPECT_NEAR (pass.integratedLufs, base.integratedLufs, 0.1);

    const float analysed = session.h->getCalibration();
    for (const float gain : { -8.0f, -5.0f, -2.0f, 3.0f })
    {
        SCOPED_TRACE (gain);
        juce::MemoryBlock state;
        session.h->getStateInformation (state);
        auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        xml->setAttribute ("calibration", analysed - gain);
        juce::AudioProcessor::copyXmlToBinary (*xml, state);
        session.h->setStateInformation (state.getData(), (int) state.getSize());
        const auto changed = readMaster (session.play (song), rate);
        EXPECT_NEAR (LimiterLoudnessModel::loudnessChangeDb (pass.limiterLanes, gain), changed.integratedLufs - base.integratedLufs, 0.05);
    }
}

// The plug-in after two passes and MATCHes and quorvel-master's integrated mode, on the same file:
// the two masters read within 0.1 LU of each other.
TEST (LoudnessMatch, ThePlugInAfterTwoMatchesAgreesWithTheTool)
{
    constexpr double rate = 48000.0;
    const auto song = test::quietIntroLoudChorus (rate, 2, 180.0);
    const auto folder = test::makeFreshFolder ("quorvel-match");
    ASSERT_TRUE (folder.isDirectory());
    const auto input = test::writeAudioFile (folder.getChildFile ("song.wav"), song, rate, 24);
    const auto output = folder.getChildFile ("song-master.wav");
    const auto tool = test::runMasterProgram (
        { input.getFullPathName(), "-o", output.getFullPathName(), "--target", "-14", "--ceiling", "-1", "--loudness", "integrated", "--float" });
    ASSERT_EQ (tool.exitCode, 0) << tool.output;
    const auto toolMaster = readMaster (test::readAudioFile (output), rate);

    // The plug-in hears the song as written (24-bit), analyses its loudest part, two passes and MATCHes.
    const auto written = test::readAudioFile (input);
    MatchSession session (rate, -14.0f, -1.0f);
    session.analyse (written, 100.0);
    for (int pass = 0; pass < 2; ++pass)
    {
        session.play (written);
        ASSERT_EQ (session.match().verdict, LoudnessMatch::Verdict::matched);
    }
    const auto plugInMaster = readMaster (session.play (written), rate);
    EXPECT_NEAR (plugInMaster.integratedLufs, toolMaster.integratedLufs, 0.1);
    folder.deleteRecursively();
}

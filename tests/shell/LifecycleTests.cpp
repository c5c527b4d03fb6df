#include "shell/QuorvelProcessor.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

using namespace quorvel;

namespace
{
std::unique_ptr<QuorvelProcessor> makeProcessor (const juce::AudioChannelSet& set = juce::AudioChannelSet::stereo())
{
    auto processor = std::make_unique<QuorvelProcessor>();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    EXPECT_TRUE (processor->setBusesLayout (layout));
    return processor;
}

juce::AudioBuffer<float> noise (int channels, int samples, unsigned seed = 1)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (ch, i, dist (rng));
    return buffer;
}

bool identical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}
} // namespace

TEST (Lifecycle, HostSettingsAreLimitedAndDeriveChunkAndCaptureLength)
{
    struct Case
    {
        double rate;
        int block;
        bool mono;
        double expectedRate;
        int expectedChunk;
        int expectedChannels;
        int expectedCapture;
    };

    const Case cases[] = {
        { 44100.0, 4096, false, 44100.0, 1024, 2, 882000 }, { 48000.0, 16, false, 48000.0, 32, 2, 960000 },
        { 48000.0, 512, true, 48000.0, 512, 1, 960000 },    { 768000.0, 1024, false, 384000.0, 1024, 2, 7680000 },
        { 4000.0, 64, false, 8000.0, 64, 2, 160000 },       { 44100.5, 100, false, 44100.5, 100, 2, 882010 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, " + juce::String (c.block) + (c.mono ? " mono" : " stereo"));
        auto processor = makeProcessor (c.mono ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo());
        processor->prepareToPlay (c.rate, c.block);
        EXPECT_EQ (processor->getProcessingSampleRate(), c.expectedRate);
        EXPECT_EQ (processor->getChunkSize(), c.expectedChunk);
        EXPECT_EQ (processor->getProcessingChannels(), c.expectedChannels);
        EXPECT_EQ (processor->getCaptureLength(), c.expectedCapture);
        EXPECT_TRUE (processor->isPrepared());
        processor->releaseResources();
    }
}

TEST (Lifecycle, UnpreparedProcessorLeavesAudioUntouched)
{
    auto processor = makeProcessor();
    juce::MidiBuffer midi;

    // Out-of-range samples would be limited by a prepared processor: here they must survive as they are.
    auto original = noise (2, 512);
    original.setSample (0, 10, 100.0f);
    original.setSample (1, 11, std::numeric_limits<float>::quiet_NaN());

    const auto check = [&] (const char* when)
    {
        SCOPED_TRACE (when);
        juce::AudioBuffer<float> buffer (original);
        processor->processBlock (buffer, midi);
        EXPECT_EQ (buffer.getSample (0, 10), 100.0f);
        EXPECT_TRUE (std::isnan (buffer.getSample (1, 11)));
        buffer.setSample (1, 11, 0.0f);
        juce::AudioBuffer<float> expected (original);
        expected.setSample (1, 11, 0.0f);
        EXPECT_TRUE (identical (buffer, expected));

        juce::AudioBuffer<double> doubles (2, 64);
        doubles.setSample (0, 0, 50.0);
        processor->processBlockBypassed (doubles, midi);
        EXPECT_EQ (doubles.getSample (0, 0), 50.0);
    };

    check ("before prepareToPlay");
    processor->prepareToPlay (48000.0, 512);
    processor->releaseResources();
    check ("after releaseResources");
}

TEST (Lifecycle, AnalysisThreadRunsOnlyWhilePrepared)
{
    auto processor = makeProcessor();
    EXPECT_FALSE (processor->isAnalysisThreadRunning());

    processor->prepareToPlay (48000.0, 512);
    EXPECT_TRUE (processor->isAnalysisThreadRunning());

    processor->releaseResources();
    EXPECT_FALSE (processor->isAnalysisThreadRunning());
    EXPECT_FALSE (processor->isPrepared());

    processor->prepareToPlay (44100.0, 256);
    processor->prepareToPlay (96000.0, 1024); // again while prepared: stopped and restarted
    EXPECT_TRUE (processor->isAnalysisThreadRunning());

    processor.reset(); // destruction stops and joins the running thread
}

TEST (Lifecycle, HostAnswers)
{
    auto processor = makeProcessor();
    EXPECT_EQ (processor->getName(), "Quorvel");
    EXPECT_DOUBLE_EQ (processor->getTailLengthSeconds(), 0.02);
    EXPECT_TRUE (processor->supportsDoublePrecisionProcessing());
    EXPECT_FALSE (processor->acceptsMidi());
    EXPECT_FALSE (processor->producesMidi());
    EXPECT_FALSE (processor->isMidiEffect());
    EXPECT_EQ (processor->getNumPrograms(), 1);
    EXPECT_EQ (processor->getCurrentProgram(), 0);
    EXPECT_EQ (processor->getProgramName (0), "Default");
    EXPECT_FALSE (processor->hasEditor()); // headless: no window factory

    // The plug-in as hosts load it has its window.
    const std::unique_ptr<juce::AudioProcessor> hosted (createPluginFilter());
    EXPECT_TRUE (hosted->hasEditor());
    EXPECT_EQ (processor->getBusCount (true), 1);
    EXPECT_EQ (processor->getBusCount (false), 1);
    EXPECT_EQ (processor->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor->getBus (false, 0)->getName(), "Output");
}

TEST (Lifecycle, OnlyMatchingMonoOrStereoLayoutsAreSupported)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in;
        Set out;
        bool supported;
    };
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::disabled(), Set::stereo(), false },
    };

    auto processor = makeProcessor();
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor->checkBusesLayoutSupported (layout), c.supported) << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (Lifecycle, ReportedLatencyFollowsTheChain)
{
    auto processor = makeProcessor();
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        processor->prepareToPlay (rate, 512);
        MasteringChain chain;
        chain.prepare (rate, 512, 2);
        EXPECT_EQ (processor->getLatencySamples(), chain.latencySamples) << rate;
    }
}

TEST (Lifecycle, HostResetLeavesAStateAtRestAndPrepareReturnsToIdle)
{
    auto processor = makeProcessor();
    processor->reset();
    EXPECT_EQ (processor->getAnalysisState(), (int) AnalysisState::idle);

    processor->prepareToPlay (48000.0, 512);
    EXPECT_EQ (processor->getAnalysisState(), (int) AnalysisState::idle);

    processor->reset();
    EXPECT_EQ (processor->getAnalysisState(), (int) AnalysisState::idle);
    EXPECT_FLOAT_EQ (processor->getCalibration(), -18.0f);
    EXPECT_FALSE (processor->isAnalysed());

    processor->releaseResources();
    EXPECT_EQ (processor->getAnalysisState(), (int) AnalysisState::idle);
}

TEST (Lifecycle, HundredsOfCyclesNeitherHangNorLeak)
{
    auto processor = makeProcessor();
    juce::MidiBuffer midi;
    auto buffer = noise (2, 256);

    const auto cycle = [&] (int i)
    {
        processor->prepareToPlay (i % 2 == 0 ? 48000.0 : 44100.0, 256);
        processor->processBlock (buffer, midi);
        processor->reset();
        processor->processBlock (buffer, midi);
        processor->releaseResources();
    };

    for (int i = 0; i < 4; ++i)
        cycle (i); // reach the steady sizes

    // The framework's message queue holds storage only while a message waits in it, and once the
    // message loop has run (in an earlier test of the same program) its timer thread posts on a
    // schedule of its own. A message left waiting until the count is done keeps that storage in
    // place, so only what the cycles themselves allocate is counted.
    juce::MessageManager::callAsync ([] {});
    const auto liveBefore = test::liveAllocations();

    for (int i = 0; i < 300; ++i)
        cycle (i);
    EXPECT_FALSE (processor->isAnalysisThreadRunning());

    // Whatever a cycle allocates, on any thread, it gives back again.
    EXPECT_EQ (test::liveAllocations(), liveBefore);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
}

#if defined(__GLIBC__) && ! defined(QUORVEL_NO_MALLOC_COUNTING)
#include <malloc.h>

TEST (Lifecycle, APreparedInstanceHoldsLittleBesideItsCapture)
{
    // What glibc's allocator has handed out: small blocks and mapped large ones. The meters keep
    // 400 ms of history, the scope its frames, the chain its short delays; the 20-second capture
    // is apart.
    const auto heapInUse = []
    {
        const auto info = mallinfo2();
        return static_cast<double> (info.uordblks) + static_cast<double> (info.hblkhd);
    };

    const auto before = heapInUse();
    auto processor = makeProcessor();
    processor->prepareToPlay (48000.0, 512);
    const double capture = 2.0 * processor->getCaptureLength() * sizeof (float);
    EXPECT_LT (heapInUse() - before - capture, 4.0e6);
    processor->releaseResources();
}
#endif

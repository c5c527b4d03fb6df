#include "shell/QuorvelProcessor.h"

#include "editor/QuorvelEditor.h"
#include "shell/ParameterIds.h"

#include <cmath>

namespace quorvel
{
namespace
{
    constexpr int inputMeterMode = EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM;
    constexpr int outputMeterMode = inputMeterMode | EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_TRUE_PEAK;
    static_assert (inputMeterMode == 71 && outputMeterMode == 119);

    void setSizeIfChanged (juce::AudioBuffer<float>& buffer, int channels, int samples)
    {
        if (buffer.getNumChannels() != channels || buffer.getNumSamples() != samples)
            buffer.setSize (channels, samples);
    }
} // namespace

QuorvelProcessor::QuorvelProcessor()
    : juce::AudioProcessor (BusesProperties()
                               .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      juce::Thread ("Quorvel analysis"),
      parameters (*this, nullptr, juce::Identifier (stateTreeType), createParameterLayout())
{
    for (size_t i = 0; i < floatParameterSpecs.size(); ++i)
        raw.floats[i] = parameters.getRawParameterValue (floatParameterSpecs[i].id);

    raw.style = parameters.getRawParameterValue (ParamIds::style);
    raw.match = parameters.getRawParameterValue (ParamIds::match);
    raw.bypass = parameters.getRawParameterValue (ParamIds::bypass);
}

QuorvelProcessor::~QuorvelProcessor()
{
    prepared.store (false);
    stopAnalysisThread();
}

const juce::String QuorvelProcessor::getName() const
{
    return "Quorvel";
}

const juce::String QuorvelProcessor::getProgramName (int)
{
    // The host lists the single program by name; VST3 hosts reject an unnamed one.
    return "Default";
}

void QuorvelProcessor::stopAnalysisThread()
{
    signalThreadShouldExit();
    notify();
    stopThread (-1);
    cancelPendingUpdate();
}

void QuorvelProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    prepared.store (false);
    stopAnalysisThread();

    sampleRate = juce::jlimit (8000.0, 384000.0, std::isfinite (newSampleRate) ? newSampleRate : 48000.0);
    numChannels = juce::jlimit (1, 2, getTotalNumInputChannels());
    chunkSize = juce::jlimit (32, 1024, maximumExpectedSamplesPerBlock);

    setSizeIfChanged (workBuffer, numChannels, chunkSize);
    setSizeIfChanged (delayedDryBuffer, numChannels, chunkSize);
    setSizeIfChanged (dryBuffer, numChannels, chunkSize);

    captureLength = static_cast<int> (std::ceil (20.0 * sampleRate));
    setSizeIfChanged (captureBuffer, numChannels, captureLength);

    chain.prepare (sampleRate, chunkSize, numChannels);
    chain.update (snapshotSettings());

    if (chain.latencySamples != getLatencySamples())
        setLatencySamples (chain.latencySamples);

    inputMeter = createLoudnessMeter (numChannels, sampleRate, inputMeterMode);
    outputMeter = createLoudnessMeter (numChannels, sampleRate, outputMeterMode);

    publishCounter = 0;
    capturedSamples = 0;
    inputPeak = {};
    outputPeak = {};

    storeState (AnalysisState::idle);
    analysisProgress.store (0.0f);
    storeRequest (AnalysisRequest::none);
    analysisGeneration.fetch_add (1);

    analysisBusy.store (false);
    buildPending.store (false);
    chainResetRequested.store (false);
    meterResetRequested.store (true);

    scopeFifo.reset();

    prepared.store (true);
    startThread (juce::Thread::Priority::low);
}

void QuorvelProcessor::releaseResources()
{
    prepared.store (false);
    stopAnalysisThread();
    storeState (AnalysisState::idle);
}

void QuorvelProcessor::reset()
{
    meterResetRequested.exchange (true);
    chainResetRequested.exchange (true);
    analysisGeneration.fetch_add (1);
    storeState (AnalysisState::cancelled);
    analysisRequest.exchange (static_cast<int> (AnalysisRequest::cancel));
}

juce::AudioProcessorParameter* QuorvelProcessor::getBypassParameter() const
{
    return parameters.getParameter (ParamIds::bypass);
}

juce::AudioProcessorEditor* QuorvelProcessor::createEditor()
{
    return new QuorvelEditor (*this);
}

bool QuorvelProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();

    if (in.isDisabled() || in != out)
        return false;

    return in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo();
}

//==============================================================================
void QuorvelProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processBlockInternal (buffer, false);
}

void QuorvelProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    processBlockInternal (buffer, false);
}

void QuorvelProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processBlockInternal (buffer, true);
}

void QuorvelProcessor::processBlockBypassed (juce::AudioBuffer<double>& buffer, juce::MidiBuffer&)
{
    processBlockInternal (buffer, true);
}

template <typename SampleType>
void QuorvelProcessor::processBlockInternal (juce::AudioBuffer<SampleType>& buffer, bool forceBypass)
{
    juce::ScopedNoDenormals noDenormals;

    if (! prepared.load())
        return;

    const int hostChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();

    if (! buffer.hasBeenCleared())
        for (int ch = numChannels; ch < hostChannels; ++ch)
            if (buffer.getWritePointer (ch) != nullptr)
                buffer.clear (ch, 0, numSamples);

    auto settings = snapshotSettings();
    if (forceBypass)
        settings.bypass = true;

    chain.update (settings);

    if (chainResetRequested.exchange (false))
        chain.reset();

    if (meterResetRequested.exchange (false))
    {
        // Meters arrive with the block path's metering.
    }

    handleAnalysisRequest (settings);

    const int channels = juce::jmin (numChannels, hostChannels);

    for (int start = 0; start < numSamples; start += chunkSize)
    {
        const int n = juce::jmin (chunkSize, numSamples - start);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            auto* work = workBuffer.getWritePointer (ch);
            auto* dry = dryBuffer.getWritePointer (ch);

            if (ch < channels)
            {
                const auto* in = buffer.getReadPointer (ch, start);
                for (int k = 0; k < n; ++k)
                {
                    const auto x = static_cast<double> (in[k]);
                    const auto clean = static_cast<float> (std::isfinite (x) ? juce::jlimit (-32.0, 32.0, x) : 0.0);
                    work[k] = clean;
                    dry[k] = clean;
                }
            }
            else
            {
                juce::FloatVectorOperations::clear (work, n);
                juce::FloatVectorOperations::clear (dry, n);
            }
        }

        processChunk (n);

        for (int ch = 0; ch < channels; ++ch)
        {
            const auto* work = workBuffer.getReadPointer (ch);
            auto* out = buffer.getWritePointer (ch, start);
            for (int k = 0; k < n; ++k)
                out[k] = static_cast<SampleType> (work[k]);
        }
    }
}

template void QuorvelProcessor::processBlockInternal (juce::AudioBuffer<float>&, bool);
template void QuorvelProcessor::processBlockInternal (juce::AudioBuffer<double>&, bool);

void QuorvelProcessor::processChunk (int numSamples)
{
    captureBlock (numSamples);
    chain.process (workBuffer, delayedDryBuffer, numSamples);
}
} // namespace quorvel

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new quorvel::QuorvelProcessor();
}

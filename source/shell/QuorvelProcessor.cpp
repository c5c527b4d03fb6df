#include "shell/QuorvelProcessor.h"

#include "editor/QuorvelEditor.h"
#include "shell/ParameterIds.h"

#include <cmath>

namespace quorvel
{
namespace
{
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

    inputMeter.prepare (numChannels, sampleRate, false);
    outputMeter.prepare (numChannels, sampleRate, true);

    publishInterval = juce::jmax (1, static_cast<int> (0.08 * sampleRate));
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
    // Hosts call this whenever they switch processing off, on their own schedule: it clears the
    // signal and the meters, and abandons only an analysis that is under way. A master that is
    // ready, or a window at rest, stays as it was.
    meterResetRequested.exchange (true);
    chainResetRequested.exchange (true);
    cancelAnalysisUnderWay();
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

} // namespace quorvel

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new quorvel::QuorvelProcessor();
}

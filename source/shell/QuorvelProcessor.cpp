#include "shell/QuorvelProcessor.h"

#include "editor/QuorvelEditor.h"
#include "shell/ParameterIds.h"

#include <cmath>

namespace quorvel
{
QuorvelProcessor::QuorvelProcessor()
    : juce::AudioProcessor (BusesProperties()
                               .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      juce::Thread ("Quorvel analysis"),
      parameters (*this, nullptr, juce::Identifier (stateTreeType), createParameterLayout())
{
    for (size_t i = 0; i < floatParameterDefinitions.size(); ++i)
        raw.floats[i] = parameters.getRawParameterValue (floatParameterDefinitions[i].id);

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

    engine.prepare (newSampleRate, maximumExpectedSamplesPerBlock, getTotalNumInputChannels(), snapshotSettings());

    if (engine.getLatencySamples() != getLatencySamples())
        setLatencySamples (engine.getLatencySamples());

    prepared.store (true);
    startThread (juce::Thread::Priority::low);
}

void QuorvelProcessor::releaseResources()
{
    prepared.store (false);
    stopAnalysisThread();
    engine.capture.release();
}

void QuorvelProcessor::reset()
{
    // Hosts call this whenever they switch processing off, on their own schedule: it clears the
    // signal and the meters, and abandons only an analysis that is under way. A master that is
    // ready, or a window at rest, stays as it was.
    engine.requestMeterReset();
    engine.requestChainReset();
    engine.capture.cancelAnalysisUnderWay();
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
    // Until prepared (and after a release) the host's audio passes through untouched.
    if (! prepared.load())
        return;

    auto settings = snapshotSettings();
    if (forceBypass)
        settings.bypass = true;

    engine.processBlock (buffer, settings);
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

#include "shell/QuorvelProcessor.h"

#include "shell/ParameterIds.h"
#include "shell/SavedSettings.h"
#include "shell/SavedStateFormat.h"

#include <cmath>

namespace quorvel
{
QuorvelProcessor::QuorvelProcessor (WindowFactory windowFactory)
    : juce::AudioProcessor (
        BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo(), true).withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, juce::Identifier (stateTreeType), createParameterLayout()),
      makeWindow (std::move (windowFactory))
{
}

QuorvelProcessor::~QuorvelProcessor()
{
    prepared.store (false);
    stopAnalysis();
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

//==============================================================================
// Lifecycle. The analysis thread is stopped before anything it reads is resized or freed.

void QuorvelProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    prepared.store (false);
    stopAnalysis();

    engine.prepare (newSampleRate, maximumExpectedSamplesPerBlock, getTotalNumInputChannels(), snapshotSettings());

    if (engine.getLatencySamples() != getLatencySamples())
        setLatencySamples (engine.getLatencySamples());

    prepared.store (true);
    analysisWorker.start (engine.getSampleRate(), engine.getNumChannels());
}

void QuorvelProcessor::releaseResources()
{
    prepared.store (false);
    stopAnalysis();
    engine.getCapture().release();
}

void QuorvelProcessor::reset()
{
    // Hosts call this whenever they switch processing off, on their own schedule: it clears the
    // signal and the meters, and abandons only an analysis that is under way. A master that is
    // ready, or a window at rest, stays as it was.
    engine.requestMeterReset();
    engine.requestChainReset();
    engine.getCapture().cancelAnalysisUnderWay();
}

void QuorvelProcessor::stopAnalysis()
{
    analysisWorker.stop();
    cancelPendingUpdate();
}

//==============================================================================
// Audio.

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

SettingsSnapshot QuorvelProcessor::snapshotSettings() const noexcept
{
    return parameterReader.read (calibration.load(), ceilingMargin.load());
}

//==============================================================================
// The host's view.

juce::AudioProcessorParameter* QuorvelProcessor::getBypassParameter() const
{
    return parameters.getParameter (ParamIds::bypass);
}

bool QuorvelProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();

    if (in.isDisabled() || in != out)
        return false;

    return in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo();
}

juce::AudioProcessorEditor* QuorvelProcessor::createEditor()
{
    return makeWindow != nullptr ? makeWindow (*this) : nullptr;
}

//==============================================================================
// Saved state: the parameters, the calibration, the analysed flag and (when there is one) the
// ceiling margin.

void QuorvelProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    state.setProperty ("calibration", static_cast<double> (calibration.load()), nullptr);
    state.setProperty ("analysed", analysed.load(), nullptr);
    // Written only when there is one, so that states without it read as they always did.
    if (const auto margin = ceilingMargin.load(); margin > 0.0f)
        state.setProperty ("ceilingMargin", static_cast<double> (margin), nullptr);
    else
        state.removeProperty ("ceilingMargin", nullptr);

    destData = SavedStateFormat::write (state);
}

void QuorvelProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto read = SavedStateFormat::read (data, sizeInBytes);
    if (! read.has_value())
        return;
    auto& tree = *read;

    // An analysis under way is abandoned; otherwise the window shows what was loaded (a saved
    // master, or the plain ready message) instead of whatever the last analysis ended in.
    auto& capture = engine.getCapture();
    if (! capture.cancelAnalysisUnderWay())
        capture.returnToIdleUnlessUnderWay();

    calibration.store (SavedStateFormat::calibrationOf (tree));
    analysed.store (SavedStateFormat::analysedFlagOf (tree));
    engine.setPassesMeasured (analysed.load());
    ceilingMargin.store (SavedStateFormat::ceilingMarginOf (tree));

    // A parameter the saved state does not mention keeps its current value: give it a child
    // carrying that value, so rebinding the tree does not fall back to the default.
    for (auto* parameter : getParameters())
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            if (! tree.getChildWithProperty ("id", ranged->getParameterID()).isValid())
            {
                juce::ValueTree child ("PARAM");
                child.setProperty ("id", ranged->getParameterID(), nullptr);
                child.setProperty ("value", ranged->convertFrom0to1 (ranged->getValue()), nullptr);
                tree.appendChild (child, nullptr);
            }
        }
    }

    parameters.replaceState (tree);
    engine.requestMeterReset();
    stateLoads.fetch_add (1);
}

//==============================================================================
// Analysis: requested from the window, captured by the engine, built by the worker, applied here.

bool QuorvelProcessor::requestAnalysis()
{
    const bool started = engine.getCapture().requestAnalysis (prepared.load());
    if (started)
        lastMatch.reset();
    return started;
}

void QuorvelProcessor::cancelAnalysis()
{
    engine.getCapture().cancelAnalysis();
}

void QuorvelProcessor::handleAsyncUpdate()
{
    const auto result = analysisWorker.takeResult();
    auto& capture = engine.getCapture();
    if (! result.has_value() || ! capture.isCurrent (result->generation) || ! prepared.load())
        return;

    // Only a build that is still the one under way is applied; a cancel or a load from another
    // thread since then wins.
    if (! capture.changeState (AnalysisState::building, AnalysisState::ready))
        return;

    calibration.store (result->measuredLoudness);
    ceilingMargin.store (0.0f);
    analysed.store (true);
    engine.setPassesMeasured (true);

    for (const auto& [id, value] : proposedParameterValues (result->proposal))
        writeParameterAsGesture (id, value);

    engine.requestMeterReset();
}

void QuorvelProcessor::writeParameterAsGesture (const char* id, float value)
{
    auto* parameter = parameters.getParameter (id);
    if (parameter == nullptr)
        return;

    const auto& range = parameter->getNormalisableRange();
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (value)));
    parameter->endChangeGesture();
}
//==============================================================================
// MATCH: the pass the host played, measured by the engine, corrects the calibration.

bool QuorvelProcessor::canMatchLoudness() const noexcept
{
    if (! prepared.load() || ! analysed.load() || engine.getCapture().isBusy())
        return false;
    const auto state = static_cast<AnalysisState> (engine.getCapture().getState());
    if (state == AnalysisState::listening || state == AnalysisState::building)
        return false;
    const auto pass = engine.getPassReadings();
    return pass.seconds >= LoudnessMatch::minimumSeconds && ! PassMeasurement::altersMaster (pass.settings, snapshotSettings());
}

LoudnessMatch QuorvelProcessor::matchLoudness()
{
    const auto pass = engine.getPassReadings();
    auto match = LoudnessMatch::forPass (pass);
    if (! canMatchLoudness())
    {
        // Nothing measured with these settings yet (or no master to correct).
        match = LoudnessMatch {};
        match.seconds = PassMeasurement::altersMaster (pass.settings, snapshotSettings()) ? 0.0 : pass.seconds;
    }

    if (match.verdict == LoudnessMatch::Verdict::matched)
    {
        calibration.store (match.newCalibration);
        // The calibration is saved with the state, not a parameter: tell the host the state moved.
        updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
    }

    lastMatch = match;
    lastMatchStateLoad = stateLoads.load();
    return match;
}

void QuorvelProcessor::setWholeProgrammeCalibration (float calibrationLufs, float ceilingMarginDb)
{
    calibration.store (SavedStateFormat::heldCalibration (calibrationLufs));
    ceilingMargin.store (SavedStateFormat::heldCeilingMargin (ceilingMarginDb));
    lastMatch.reset();
    updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
}

std::optional<LoudnessMatch> QuorvelProcessor::getLastMatch() const
{
    if (! lastMatch.has_value() || lastMatchStateLoad != stateLoads.load())
        return std::nullopt;
    const auto state = static_cast<AnalysisState> (engine.getCapture().getState());
    if (state == AnalysisState::listening || state == AnalysisState::building)
        return std::nullopt;
    return lastMatch;
}
} // namespace quorvel

#include "app/MasteringSession.h"

#include "offline/OutputChecks.h"
#include "shell/SavedStateFormat.h"

namespace quorvel::app
{
namespace
{
    // The settings wait this long without moving before the whole master is rendered again.
    constexpr juce::uint32 settleMilliseconds = 800;

    MasteringSession::Loudness loudnessFor (const offline::MasterVerdict& verdict)
    {
        switch (verdict.kind())
        {
            case offline::MasterVerdict::Kind::onTarget:
                return MasteringSession::Loudness::onTarget;
            case offline::MasterVerdict::Kind::missed:
                return MasteringSession::Loudness::notReached;
            case offline::MasterVerdict::Kind::overCeiling:
                break;
        }
        return MasteringSession::Loudness::overCeiling;
    }
} // namespace

MasteringSession::MasteringSession (QuorvelProcessor::WindowFactory windowFactory, bool playsAudio, juce::PropertiesFile* s)
    : processor (std::make_unique<QuorvelProcessor> (std::move (windowFactory))),
      settings (s)
{
    if (playsAudio)
    {
        std::unique_ptr<juce::XmlElement> saved;
        if (settings != nullptr)
            saved = settings->getXmlValue ("audioSetup");
        output = std::make_unique<AudioOutput> (playback, saved.get());
    }
    startTimerHz (20);
}

MasteringSession::~MasteringSession()
{
    stopTimer();
    cancelAllWork();
    output.reset();
    playback.load (nullptr, 48000.0);
    processor->releaseResources();
}

juce::String MasteringSession::openMix (const juce::File& file)
{
    std::unique_ptr<MixFile> opened;
    try
    {
        opened = MixFile::open (file);
    }
    catch (const std::exception& e)
    {
        const juce::String reason (e.what());
        return reason.substring (0, 1).toUpperCase() + reason.substring (1);
    }
    rememberFolder (file);
    useMix (std::move (opened));
    return {};
}

void MasteringSession::openDemo()
{
    useMix (MixFile::demo());
}

void MasteringSession::useMix (std::unique_ptr<MixFile> opened)
{
    // An export under way goes on with the mix it started with.
    retireCalibration();
    mix = std::move (opened);
    playback.load (mix->getAudio(), mix->getSampleRate());
    if (output != nullptr)
        output->matchRate (mix->getSampleRate());
    loudness = Loudness::unknown;
    masterLufs = -100.0;
    loudnessNote.clear();
    calibratedState.reset();
    failedState.reset();
    settingsMovedAt = 0; // the whole master is rendered at once
    changed();
}

void MasteringSession::cancelAllWork()
{
    // Each job's destructor cancels it and waits for its thread.
    exportJob.reset();
    calibrationJob.reset();
    retiring.clear();
}

void MasteringSession::retireCalibration()
{
    // Not waited for here: the window goes on while it notices the cancel.
    if (calibrationJob != nullptr)
    {
        calibrationJob->cancel();
        retiring.push_back (std::move (calibrationJob));
    }
}

juce::String MasteringSession::getPlaybackProblem() const
{
    if (output == nullptr)
        return "No audio output";
    return output->getProblem();
}

void MasteringSession::setComparing (bool original)
{
    // The heard readings start again with what is heard now.
    playback.setOriginal (original);
    playback.getMeter().requestReset();
    changed();
}

juce::MemoryBlock MasteringSession::currentState()
{
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    return state;
}

void MasteringSession::changed()
{
    refreshMatchGain();
    if (onChange)
        onChange();
}

void MasteringSession::refreshMatchGain()
{
    // The original is heard at the master's loudness: the whole master's, as rendered, or the
    // target while none is measured yet. A bypassed plug-in plays the original itself.
    matchGainDb = 0.0f;
    if (mix != nullptr && mix->getMeasurements().hasGatedLoudness() && ! processor->snapshotSettings().bypass)
    {
        const double master = masterLufs > -99.9 ? masterLufs : (double) processor->snapshotSettings().target;
        matchGainDb = (float) juce::jlimit (-40.0, 40.0, master - mix->getMeasurements().integratedLufs);
    }
    playback.setMatchGainDb (matchGainDb);
}

void MasteringSession::timerCallback()
{
    const auto state = static_cast<AnalysisState> (processor->getAnalysisState());
    if (mix != nullptr && (state == AnalysisState::listening || processor->isAnalysisStartPending()))
        feedAnalysis();

    retiring.erase (std::remove_if (retiring.begin(), retiring.end(), [] (const auto& job) { return job->isFinished(); }), retiring.end());
    if (calibrationJob != nullptr && calibrationJob->isFinished())
        finishCalibration();
    if (exportJob != nullptr && exportJob->isFinished())
        finishExport();

    // The whole master is rendered again once the settings have settled after a change (and not
    // while an analysis is still deciding them).
    if (mix == nullptr || state == AnalysisState::listening || state == AnalysisState::building)
        return;
    const auto now = currentState();
    if (now != lastSeenState)
    {
        lastSeenState = now;
        settingsMovedAt = juce::Time::getMillisecondCounter();
        refreshMatchGain();
        if (onChange)
            onChange();
    }
    const bool current = calibratedState.getSize() > 0 && now == calibratedState;
    const bool running = calibrationJob != nullptr && now == calibrationInput;
    if (! current && ! running && now != failedState && juce::Time::getMillisecondCounter() - settingsMovedAt >= settleMilliseconds)
        startCalibration();
}

void MasteringSession::feedAnalysis()
{
    // ANALYZE was pressed in the window: the capture takes the loudest 20 s (or the loop region,
    // round and round) at once instead of waiting for 20 s of playback.
    PlaybackEngine::Suspension quiet (playback);
    const auto& audio = *mix->getAudio();
    const int capture = processor->getCaptureLength();
    const auto loop = playback.getLoop();
    const auto from = loop.isEmpty() ? mix->loudestSectionStart (capture) : loop.getStart();
    const auto to = loop.isEmpty() ? mix->getLength() : loop.getEnd();

    juce::AudioBuffer<float> block (audio.getNumChannels(), PlaybackEngine::blockSize);
    juce::MidiBuffer midi;
    auto pos = from;
    const auto listening = [this]
    { return processor->isAnalysisStartPending() || static_cast<AnalysisState> (processor->getAnalysisState()) == AnalysisState::listening; };
    for (int fed = 0; fed < capture + PlaybackEngine::blockSize && listening(); fed += PlaybackEngine::blockSize)
    {
        block.clear();
        for (int filled = 0; filled < PlaybackEngine::blockSize;)
        {
            if (pos >= to)
            {
                if (! loop.isEmpty())
                    pos = from;
                else
                    break; // past the end of the mix: silence, as a host plays it
            }
            const int n = (int) std::min<juce::int64> (PlaybackEngine::blockSize - filled, to - pos);
            for (int ch = 0; ch < block.getNumChannels(); ++ch)
                block.copyFrom (ch, filled, audio, ch, (int) pos, n);
            filled += n;
            pos += n;
        }
        processor->processBlock (block, midi);
    }
    // Playback goes on from where it was, faded in over what the section left in the chain.
    playback.fadeInAgain();
}

void MasteringSession::startCalibration()
{
    retireCalibration();
    calibrationInput = currentState();
    calibrationJob = std::make_unique<MasterRenderJob> (MasterRenderJob::Kind::calibration, mix, calibrationInput, juce::File(),
                                                        offline::DeliveryFormat {});
    loudness = Loudness::measuring;
    if (onChange)
        onChange();
}

void MasteringSession::finishCalibration()
{
    const auto job = std::move (calibrationJob);
    const auto& result = job->getResult();
    if (! result.written)
    {
        // A render that failed is not tried again until the settings change; why is shown.
        if (! result.cancelled)
            failedState = calibrationInput;
        loudness = result.cancelled ? Loudness::unknown : Loudness::failed;
        loudnessNote = result.cancelled ? juce::String() : result.error;
        changed();
        return;
    }

    // Settings moved while it ran: the next render follows them; this one is not applied.
    if (currentState() != calibrationInput)
        return;

    processor->setWholeProgrammeCalibration (result.calibration, result.ceilingMarginDb);
    calibratedState = currentState();
    lastSeenState = calibratedState;
    masterLufs = result.integratedLufs;
    loudness = loudnessFor (result.verdict);
    loudnessNote = result.verdict.words();
    changed();
}

bool MasteringSession::startExport (const juce::File& destination, const offline::DeliveryFormat& format, bool replace, juce::String& why)
{
    if (mix == nullptr)
        why = "Open a mix first";
    else if (exportJob != nullptr)
        why = "An export is under way";
    else if (const auto problem = offline::OutputChecks::problemWith (destination, format, mix->getInput().getFile()); problem.isNotEmpty())
        why = problem.substring (0, 1).toUpperCase() + problem.substring (1);
    else if (destination.exists() && ! replace)
        why = destination.getFileName() + " is already there";
    else if (! destination.getParentDirectory().isDirectory())
        why = "The folder " + destination.getParentDirectory().getFullPathName() + " does not exist";
    else
    {
        why.clear();
        rememberFolder (destination);
        exportNote.clear();
        exportJob = std::make_unique<MasterRenderJob> (MasterRenderJob::Kind::exportFile, mix, currentState(), destination, format);
        changed();
        return true;
    }
    return false;
}

void MasteringSession::cancelExport()
{
    if (exportJob != nullptr)
        exportJob->cancel();
}

void MasteringSession::finishExport()
{
    const auto job = std::move (exportJob);
    const auto& result = job->getResult();
    if (result.cancelled)
        exportNote = "Export cancelled: nothing was written";
    else if (! result.written)
        exportNote = "Export failed: " + result.error;
    else
        exportNote = "Exported " + job->getDestination().getFileName() + ": " + juce::String (result.integratedLufs, 1) + " LUFS, true peak "
            + juce::String (result.truePeakDb, 1) + " dBTP, " + result.verdict.words();
    changed();
}

bool MasteringSession::saveSettings (const juce::File& file, juce::String& why)
{
    const auto state = currentState();
    if (! file.replaceWithData (state.getData(), state.getSize()))
    {
        why = "Cannot write " + file.getFullPathName();
        return false;
    }
    rememberFolder (file);
    return true;
}

bool MasteringSession::openSettings (const juce::File& file, juce::String& why)
{
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data) || ! SavedStateFormat::read (data.getData(), (int) data.getSize()).has_value())
    {
        why = file.getFileName() + " is not a Quorvel settings file";
        return false;
    }
    processor->setStateInformation (data.getData(), (int) data.getSize());
    rememberFolder (file);
    changed();
    return true;
}

juce::File MasteringSession::getLastFolder() const
{
    const juce::File folder (settings != nullptr ? settings->getValue ("lastFolder") : juce::String());
    return folder.isDirectory() ? folder : juce::File::getSpecialLocation (juce::File::userMusicDirectory);
}

void MasteringSession::rememberFolder (const juce::File& fileOrFolder)
{
    if (settings != nullptr)
        settings->setValue ("lastFolder", (fileOrFolder.isDirectory() ? fileOrFolder : fileOrFolder.getParentDirectory()).getFullPathName());
}

void MasteringSession::rememberAudioSetup()
{
    if (settings != nullptr && output != nullptr)
        if (auto xml = output->saveSetup())
            settings->setValue ("audioSetup", xml.get());
}
} // namespace quorvel::app

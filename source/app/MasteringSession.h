#pragma once

#include "app/AudioOutput.h"
#include "app/MasterRenderJob.h"
#include "app/MixFile.h"
#include "app/PlaybackEngine.h"

#include "shell/QuorvelProcessor.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <memory>

namespace quorvel::app
{
/** What the app does with one mix, without its window: open it, play it through the plug-in,
    answer the plug-in window's ANALYZE at once with the loudest 20 s (or the loop), keep the
    whole master's loudness on the target by rendering it in the background as quorvel-master
    does, compare it level-matched with the original, export it, and save or open the settings as
    the plug-in's state. Message thread only. */
class MasteringSession : private juce::Timer
{
public:
    /** `playsAudio`: open the system's audio output (the app does; tests need not).
        `settings`: where the app remembers the last folder and the audio device (may be null). */
    MasteringSession (QuorvelProcessor::WindowFactory windowFactory, bool playsAudio, juce::PropertiesFile* settings);
    ~MasteringSession() override;

    QuorvelProcessor& getProcessor() noexcept { return *processor; }
    PlaybackEngine& getPlayback() noexcept { return playback; }
    AudioOutput* getAudioOutput() noexcept { return output.get(); }
    const MixFile* getMix() const noexcept { return mix.get(); }

    /** Opens a mix; returns the one-line reason when it cannot (the current mix stays). */
    juce::String openMix (const juce::File& file);
    void openDemo();

private:
    void useMix (std::unique_ptr<MixFile> opened);

public:
    /** What cannot be heard and why, or nothing. */
    juce::String getPlaybackProblem() const;

    // Loudness: the whole master kept on the target.
    enum class Loudness
    {
        unknown,   // no mix, or not measured yet
        measuring, // a render is under way
        onTarget,
        notReached,  // under the ceiling, the target missed (the note says why)
        overCeiling, // the true peak over the ceiling (the note says by how much and why)
        failed       // the render failed (the note says why); not tried again until the settings change
    };
    Loudness getLoudness() const noexcept { return loudness; }
    /** A render has ended with an outcome (or failed) since the mix or the settings last changed. */
    bool hasLoudnessOutcome() const noexcept { return loudness != Loudness::unknown && loudness != Loudness::measuring; }
    /** The whole master's integrated loudness as last measured (LUFS), -100 for none. */
    double getMasterLufs() const noexcept { return masterLufs; }
    /** The outcome in words ("on target", "over the ceiling by 0.23 dB: ..."), or why the render
        failed. */
    juce::String getLoudnessNote() const { return loudnessNote; }
    /** The render under way (progress, stage), or null. */
    const MasterRenderJob* getCalibrationJob() const noexcept { return calibrationJob.get(); }

    // Compare.
    void setComparing (bool original);
    bool isComparing() const noexcept { return playback.isOriginal(); }
    /** The gain that brings the original to the master's loudness (dB). */
    float getMatchGainDb() const noexcept { return matchGainDb; }

    // Export.
    /** Starts writing the master; false (and `why`) when it cannot start: a file is there and
        `replace` is false, no mix, an export under way, an unusable format. */
    bool startExport (const juce::File& destination, const offline::DeliveryFormat& format, bool replace, juce::String& why);
    void cancelExport();
    const MasterRenderJob* getExportJob() const noexcept { return exportJob.get(); }
    /** The last finished export's outcome, in one line. */
    juce::String getExportNote() const { return exportNote; }

    // The plug-in's state as a file (the plug-in and quorvel-master read it).
    bool saveSettings (const juce::File& file, juce::String& why);
    bool openSettings (const juce::File& file, juce::String& why);

    /** The folder the file choosers start in. */
    juce::File getLastFolder() const;
    void rememberFolder (const juce::File& fileOrFolder);
    void rememberAudioSetup();

    /** Cancels every render and export and waits for them (an export that reached its final
        rename completes): what the app does before its message loop stops. */
    void cancelAllWork();

    /** Called whenever something the window shows changed. */
    std::function<void()> onChange;

    /** Runs the timer's work now (tests step the session without waiting). */
    void update() { timerCallback(); }

private:
    void timerCallback() override;
    void feedAnalysis();
    void startCalibration();
    void finishCalibration();
    void finishExport();
    void refreshMatchGain();
    juce::MemoryBlock currentState();
    void changed();

    std::unique_ptr<QuorvelProcessor> processor;
    PlaybackEngine playback { *processor };
    std::unique_ptr<AudioOutput> output;
    juce::PropertiesFile* settings;
    std::shared_ptr<MixFile> mix;

    // The loudness render: the state it measured, and when the settings last moved.
    std::unique_ptr<MasterRenderJob> calibrationJob;
    std::vector<std::unique_ptr<MasterRenderJob>> retiring; // cancelled, winding down
    void retireCalibration();
    juce::MemoryBlock calibrationInput, calibratedState, failedState;
    juce::uint32 settingsMovedAt = 0;
    juce::MemoryBlock lastSeenState;
    Loudness loudness = Loudness::unknown;
    double masterLufs = -100.0;
    juce::String loudnessNote;
    float matchGainDb = 0.0f;

    std::unique_ptr<MasterRenderJob> exportJob;
    juce::String exportNote;
};
} // namespace quorvel::app

#pragma once

#include "dsp/SettingsSnapshot.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cmath>
#include <cstdint>

namespace quorvel
{
/** Where the analysis workflow stands; the window words its status from this. */
enum class AnalysisState : std::int32_t
{
    idle = 0,
    listening = 1,
    building = 2,
    ready = 3,
    notEnoughMusic = 4,
    cancelled = 5,
    unavailable = 6
};

/** A request posted for the audio thread, taken at the start of its next block. */
enum class AnalysisRequest : std::int32_t
{
    none = 0,
    start = 1,
    cancel = 2
};

/** The capture of the input for an analysis and its hand-off to the thread that builds the
    master: the analysis state the three threads share, the requests to the audio thread, and
    the capture buffer.

    The message thread (and hosts' control threads) post requests and cancels; the audio thread
    takes the requests at the start of each block and, while listening, copies the cleaned input
    into the capture buffer; the analysis thread takes a complete capture and reports how its
    build ended. The state changes from one known state to the next by compare-and-exchange, so
    a cancel from another thread is never overwritten by a transition decided before it; only the
    lifecycle (no other thread running) and cancels store outright.

    The capture buffer and the settings remembered at its start have no lock: the audio thread
    writes them only while listening, which it enters only while `analysisBusy` is clear, and the
    analysis thread reads them only between the capture's completion (which sets `analysisBusy`)
    and the end of its build (which clears it). */
class AnalysisCapture
{
public:
    //==============================================================================
    // Lifecycle, with neither the audio thread nor the analysis thread running.

    /** Sizes the buffer for 20 seconds at the rate (rounded up) and returns to idle with every
        request, flag and earlier generation dropped. May allocate. */
    void prepare (int numChannels, double sampleRate);

    /** The samples a capture takes at a rate: 20 seconds, rounded up. */
    static int lengthFor (double sampleRate) noexcept { return static_cast<int> (std::ceil (20.0 * sampleRate)); }

    /** Back to idle (the processor is released). */
    void release() noexcept { storeState (AnalysisState::idle); }

    //==============================================================================
    // Message thread and hosts' control threads.

    /** Posts a start for the next block unless a capture is complete and being built; `prepared`
        says whether blocks will come at all. */
    bool requestAnalysis (bool prepared) noexcept;

    /** Invalidates whatever is under way and reads cancelled at once. */
    void cancelAnalysis() noexcept;

    /** Abandons an analysis that is listening or building (its generation is invalidated and the
        state reads cancelled). Returns false, changing nothing, when none is under way. */
    bool cancelAnalysisUnderWay() noexcept;

    /** Returns a state at rest (ready, cancelled, not enough music, unavailable) to idle. */
    void returnToIdleUnlessUnderWay() noexcept;

    //==============================================================================
    // Audio thread.

    /** Takes the request posted since the last block: a cancel, or a start that remembers this
        block's settings and begins listening. */
    void handleAnalysisRequest (const SettingsSnapshot& blockSettings) noexcept;

    /** While listening, copies the first samples of `dry` (the cleaned input of a chunk) into the
        capture; a full capture is handed to the analysis thread. */
    void captureBlock (const juce::AudioBuffer<float>& dry, int numSamples) noexcept;

    //==============================================================================
    // Analysis thread.

    /** Takes a complete capture if one is waiting: true, with the generation it belongs to. */
    bool takeCompleteCapture (int& generation) noexcept;

    /** The capture's build has ended; a new capture may start. */
    void finishedWithCapture() noexcept { analysisBusy.store (false); }

    /** True while `generation` is still the analysis under way (nothing invalidated it). */
    bool isCurrent (int generation) const noexcept { return generation == analysisGeneration.load(); }

    const juce::AudioBuffer<float>& getCaptureBuffer() const noexcept { return captureBuffer; }
    const SettingsSnapshot& getRequestSettings() const noexcept { return requestSettings; }

    //==============================================================================
    /** Moves the state from `from` to `to` if nobody changed it meanwhile. */
    bool changeState (AnalysisState from, AnalysisState to) noexcept;

    int getState() const noexcept { return analysisState.load(); }
    /** A start asked for that no block has taken yet. */
    bool isStartPending() const noexcept { return analysisRequest.load() == static_cast<int> (AnalysisRequest::start); }
    float getProgress() const noexcept { return analysisProgress.load(); }
    bool isBusy() const noexcept { return analysisBusy.load(); }
    int getCaptureLength() const noexcept { return captureLength; }

private:
    void storeState (AnalysisState state) noexcept { analysisState.store (static_cast<int> (state)); }
    void storeRequest (AnalysisRequest request) noexcept { analysisRequest.store (static_cast<int> (request)); }

    std::atomic<int> analysisState { static_cast<int> (AnalysisState::idle) };
    std::atomic<int> analysisRequest { static_cast<int> (AnalysisRequest::none) };
    std::atomic<float> analysisProgress { 0.0f };
    std::atomic<bool> analysisBusy { false };
    std::atomic<bool> buildPending { false };
    std::atomic<int> analysisGeneration { 0 };
    std::atomic<int> requestedGeneration { 0 };

    juce::AudioBuffer<float> captureBuffer;
    int numChannels = 2, capturedSamples = 0, captureLength = 0;
    SettingsSnapshot requestSettings;
};
} // namespace quorvel

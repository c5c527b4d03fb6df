#pragma once

#include <atomic>

namespace quorvel::app
{
/** Switches what is heard between the master and the original without a click: a 20 ms
    equal-gain crossfade from one to the other, the original scaled by a gain that matches its
    loudness to the master's (itself moved smoothly when it changes). A switch asked for in the
    middle of a crossfade turns it round from where it is. Real-time safe. */
class LevelMatchedSwitch
{
public:
    void prepare (double sampleRate) noexcept;

    /** What is heard: the original (true) or the master (false). */
    void setOriginal (bool original) noexcept { wantOriginal = original; }
    bool isOriginal() const noexcept { return wantOriginal.load(); }

    /** The gain (dB) that brings the original to the master's loudness. */
    void setMatchGainDb (float gainDb) noexcept;

    /** Writes the heard mix of the two into `out` (which may be `master`): beginBlock, then mix. */
    void process (const float* const* master, const float* const* original, float* const* out, int numChannels, int numSamples) noexcept;

    /** Takes what is wanted for the next block (a switch asked for later waits for the block
        after): true when that block rests on the master, so that it passes as it is and the
        original is not needed (call rest() for it instead of mix()). */
    bool beginBlock() noexcept;
    /** The block begun: the mix of the two into `out` (which may be `master`). */
    void mix (const float* const* master, const float* const* original, float* const* out, int numChannels, int numSamples) noexcept;
    /** The block begun rests on the master: the original's gain keeps its course. */
    void rest (int numSamples) noexcept;

    /** Jumps to the current choice at once (after a seek, where there is nothing to fade). */
    void settle() noexcept;

    /** How far towards the original the switch stands (0: the master, 1: the original). */
    float getBlend() const noexcept { return blend; }

private:
    // Set from the message thread, read by the audio thread.
    std::atomic<bool> wantOriginal { false };
    std::atomic<float> targetGain { 1.0f };

    float goal = 0.0f; // what the block begun goes towards (0: the master, 1: the original)
    float blend = 0.0f, blendStep = 1.0f / 960.0f;
    float gain = 1.0f, gainCoefficient = 0.001f;
};
} // namespace quorvel::app

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace quorvel::offline
{
/** A one-minute stereo mix made up on the spot: drums, bass, chords and a voice-like line.
    The same samples on every machine (no library random numbers, no platform state), so the
    demo master is reproducible. */
juce::AudioBuffer<float> makeDemoMix (double sampleRate = 48000.0, double seconds = 60.0);
} // namespace quorvel::offline

#pragma once

// The files the offline benchmarks master (written once per run into the temporary folder) and
// what they are measured against: a plain render of the same file.

#include "offline/DemoMix.h"
#include "offline/InputAudio.h"
#include "offline/OfflineRenderer.h"
#include "shell/SavedSettings.h"
#include "support/MusicFixtures.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

namespace quorvel::bench
{
inline juce::File writtenOnce (const char* name, const juce::AudioBuffer<float>& audio)
{
    const auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
    f.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (f), 48000.0, 2, 24, {}, 0));
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    return f;
}

/** A one-minute demo mix as a 24-bit 48 kHz WAV. */
inline const juce::File& oneMinuteFile()
{
    static const juce::File file = writtenOnce ("quorvel-bench-one-minute.wav", offline::makeDemoMix (48000.0, 60.0));
    return file;
}

/** A four-minute song (a quiet verse, a loud chorus) as a 24-bit 48 kHz WAV. */
inline const juce::File& fourMinuteSongFile()
{
    static const juce::File file = writtenOnce ("quorvel-bench-four-minutes.wav", test::quietIntroLoudChorus (48000.0, 2, 240.0));
    return file;
}

/** One render of a file through the engine as the plug-in plays it (its meters fed as for a
    window), with a fresh plug-in's settings or the ones given: what "a plain render" costs. */
inline void plainRender (const offline::InputAudio& input, const SettingsSnapshot& settings = SavedSettings().snapshot())
{
    auto reader = input.read();
    float sum = 0.0f;
    offline::OfflineRenderer::render (
        settings, input.getSampleRate(), input.getNumChannels(), [&] (juce::AudioBuffer<float>& block, int n) { reader->next (block, n); },
        input.getLength(), [&] (const float* const* channels, int n) { sum += channels[0][n - 1]; });
    benchmark::DoNotOptimize (sum);
}
} // namespace quorvel::bench

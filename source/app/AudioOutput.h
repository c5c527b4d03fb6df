#pragma once

#include "app/PlaybackEngine.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <array>

namespace quorvel::app
{
/** The system's audio output (ALSA or JACK on Linux, WASAPI on Windows) playing the engine. The
    device is asked for the mix's rate; where it runs at another, what the engine renders is
    converted on the way (windowed-sinc interpolation). With no usable device the app still works:
    getProblem() says in one line why nothing can be heard. */
class AudioOutput : private juce::AudioIODeviceCallback, private juce::ChangeListener
{
public:
    /** `savedSetup`: the device choice the app remembered, if any. */
    AudioOutput (PlaybackEngine& engine, const juce::XmlElement* savedSetup);
    ~AudioOutput() override;

    /** Asks the device for the mix's rate (when it offers it). */
    void matchRate (double sampleRate);

    /** Empty while a device plays; otherwise why it cannot. */
    juce::String getProblem() const;

    juce::AudioDeviceManager& getDeviceManager() noexcept { return devices; }
    std::unique_ptr<juce::XmlElement> saveSetup() const { return devices.createStateXml(); }

private:
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override {}
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    PlaybackEngine& engine;
    mutable juce::AudioDeviceManager devices; // its queries are not const
    juce::String openError;

    // Conversion from the engine's rate to the device's.
    static constexpr int maxChannels = 2, fifoLength = 16384;
    double deviceRate = 0.0, ratio = 0.0; // ratio: engine samples per device sample
    std::array<juce::WindowedSincInterpolator, maxChannels> interpolators;
    juce::AudioBuffer<float> fifo { maxChannels, fifoLength };
    int fifoFill = 0;
};
} // namespace quorvel::app

#include "app/AudioOutput.h"

#include <cmath>

namespace quorvel::app
{
AudioOutput::AudioOutput (PlaybackEngine& e, const juce::XmlElement* savedSetup)
    : engine (e)
{
    openError = devices.initialise (0, 2, savedSetup, true);
    devices.addAudioCallback (this);
    devices.addChangeListener (this);
}

AudioOutput::~AudioOutput()
{
    devices.removeChangeListener (this);
    devices.removeAudioCallback (this);
    devices.closeAudioDevice();
}

void AudioOutput::matchRate (double sampleRate)
{
    auto* device = devices.getCurrentAudioDevice();
    if (device == nullptr || device->getCurrentSampleRate() == sampleRate || ! device->getAvailableSampleRates().contains (sampleRate))
        return;
    auto setup = devices.getAudioDeviceSetup();
    setup.sampleRate = sampleRate;
    devices.setAudioDeviceSetup (setup, true);
}

juce::String AudioOutput::getProblem() const
{
    if (devices.getCurrentAudioDevice() != nullptr)
        return {};
    if (openError.isNotEmpty())
        return "No audio output: " + openError.upToFirstOccurrenceOf ("\n", false, false);
    if (devices.getAvailableDeviceTypes().isEmpty())
        return "No audio output: this system offers no audio devices";
    return "No audio output: no audio device is open (choose one in Audio settings)";
}

void AudioOutput::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (devices.getCurrentAudioDevice() != nullptr)
        openError.clear();
}

void AudioOutput::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    deviceRate = device->getCurrentSampleRate();
    ratio = 0.0; // the callback starts its conversion afresh
}

void AudioOutput::audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs, int numSamples,
                                                    const juce::AudioIODeviceCallbackContext&)
{
    // Outputs past the first two stay silent.
    for (int ch = maxChannels; ch < numOutputs; ++ch)
        if (outputs[ch] != nullptr)
            juce::FloatVectorOperations::clear (outputs[ch], numSamples);
    const int channels = std::min (numOutputs, maxChannels);
    if (channels <= 0)
        return;

    // The mix's rate changes only when another file is loaded.
    const double wanted = deviceRate > 0.0 ? engine.getSampleRate() / deviceRate : 1.0;
    if (wanted != ratio)
    {
        ratio = wanted;
        for (auto& i : interpolators)
            i.reset();
        fifoFill = 0;
    }

    if (ratio == 1.0)
    {
        engine.render (outputs, channels, numSamples);
        return;
    }

    // Another rate: the engine fills a queue the interpolators read from.
    for (int done = 0; done < numSamples;)
    {
        // As many as the queue can feed at this ratio.
        const int n = std::max (1, std::min (numSamples - done, (int) ((fifoLength - 2 * PlaybackEngine::blockSize) / ratio) - 8));
        const int needed = (int) std::ceil ((double) n * ratio) + 8;
        while (fifoFill < needed && fifoFill + PlaybackEngine::blockSize <= fifoLength)
        {
            float* tail[maxChannels] = { fifo.getWritePointer (0, fifoFill), fifo.getWritePointer (1, fifoFill) };
            engine.render (tail, maxChannels, PlaybackEngine::blockSize);
            fifoFill += PlaybackEngine::blockSize;
        }
        int used = 0;
        for (int ch = 0; ch < channels; ++ch)
            used = interpolators[(size_t) ch].process (ratio, fifo.getReadPointer (ch), outputs[ch] + done, n);
        used = std::min (used, fifoFill);
        for (int ch = 0; ch < maxChannels; ++ch)
            std::memmove (fifo.getWritePointer (ch), fifo.getReadPointer (ch, used), sizeof (float) * (size_t) (fifoFill - used));
        fifoFill -= used;
        done += n;
    }
}
} // namespace quorvel::app

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

namespace quorvel
{
/** The frames the window's spectrum is drawn from: per sample (input first channel, input last
    channel, output first channel, output last channel), handed from the audio thread to the
    window through a single-producer, single-consumer FIFO. Frames are pushed only while a window
    watches; a full FIFO drops the newest frames, the audio thread never waits.

    Threads: `push` on the audio thread; `setWatched` and `drain` on the window's thread; `reset`
    while no block runs. */
class ScopeFrames
{
public:
    using Frame = std::array<float, 4>;
    static constexpr int capacity = 32768;

    /** A window opens (true) or closes (false). */
    void setWatched (bool watched) noexcept { watching.store (watched); }
    bool isWatched() const noexcept { return watching.load(); }

    /** Empties the FIFO. */
    void reset() noexcept { fifo.reset(); }

    /** The first `numSamples` frames of a chunk: the cleaned input and the output, one or two
        channels each. Does nothing while no window watches. */
    void push (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output, int numChannels, int numSamples) noexcept
    {
        if (! watching.load())
            return;

        int start1, size1, start2, size2;
        fifo.prepareToWrite (numSamples, start1, size1, start2, size2);

        const int last = numChannels - 1;
        const auto* inFirst = input.getReadPointer (0);
        const auto* inLast = input.getReadPointer (last);
        const auto* outFirst = output.getReadPointer (0);
        const auto* outLast = output.getReadPointer (last);

        const auto write = [&] (int storageStart, int count, int sampleOffset)
        {
            for (int i = 0; i < count; ++i)
            {
                const int k = sampleOffset + i;
                frames[(size_t) (storageStart + i)] = { inFirst[k], inLast[k], outFirst[k], outLast[k] };
            }
        };

        write (start1, size1, 0);
        write (start2, size2, size1);
        fifo.finishedWrite (size1 + size2);
    }

    /** Hands every frame waiting, oldest first, to `take (const Frame* frames, int count)` (called
        once or twice, for the two runs of the ring), then frees them. Returns how many there were. */
    template <typename Take>
    int drain (Take&& take)
    {
        const int ready = fifo.getNumReady();
        if (ready <= 0)
            return 0;

        int start1, size1, start2, size2;
        fifo.prepareToRead (ready, start1, size1, start2, size2);
        if (size1 > 0)
            take (frames.data() + start1, size1);
        if (size2 > 0)
            take (frames.data() + start2, size2);
        fifo.finishedRead (size1 + size2);
        return size1 + size2;
    }

    int getNumReady() const noexcept { return fifo.getNumReady(); }

private:
    juce::AbstractFifo fifo { capacity };
    std::array<Frame, capacity> frames {};
    std::atomic<bool> watching { false };
};
} // namespace quorvel

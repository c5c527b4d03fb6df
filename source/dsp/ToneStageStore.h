#pragma once

namespace quorvel
{
/** Where a render keeps what the tone and dynamics stages (trim, equaliser, de-esser, compressor,
    width, amount) made of its input, so that a later render of the same input with the same
    settings but another loudness gain or limiter ceiling, which act only after those stages, can
    take it instead of working it again: its output is the same to the bit. The chain calls it
    once a chunk, in order, and the chunks of the later render are those of the first. */
class ToneStageStore
{
public:
    virtual ~ToneStageStore() = default;

    /** Whether the chunks are taken from the store (else they are worked and kept). */
    virtual bool replays() const noexcept = 0;

    /** Keeps a chunk's output and the stages' reduction readings after it. */
    virtual void keep (const float* const* channels, int numChannels, int numSamples, float compressorReductionDb, float deesserReductionDb) noexcept = 0;

    /** Fills a chunk with what was kept at this point, and the readings after it. */
    virtual void take (float* const* channels, int numChannels, int numSamples, float& compressorReductionDb, float& deesserReductionDb) noexcept = 0;
};
} // namespace quorvel

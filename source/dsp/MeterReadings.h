#pragma once

#include <array>
#include <cstdint>

namespace quorvel
{
/** What the meters read, as the window shows it: one record, published by the audio thread every
    0.08 s of audio (the loudness read-outs also when the meters restart). In dB, dBTP and LUFS;
    -100 means no value yet. */
struct MeterReadings
{
    std::array<float, 2> inputPeakDb { -100.0f, -100.0f }; // sample peaks of the last 0.08 s; mono repeats the channel
    std::array<float, 2> outputPeakDb { -100.0f, -100.0f };
    float inputMomentaryLufs = -100.0f;
    float outputMomentaryLufs = -100.0f;
    float outputIntegratedLufs = -100.0f; // since the meters last restarted
    float maxTruePeakDb = -100.0f;        // of the output, since the meters last restarted
    float compressorReductionDb = 0.0f;
    float limiterReductionDb = 0.0f;
    float deesserReductionDb = 0.0f;

    /** Host blocks that carried audio so far (taken when the record is read): the window tells
        from it whether audio still comes. */
    std::uint32_t blocksProcessed = 0;
};
} // namespace quorvel

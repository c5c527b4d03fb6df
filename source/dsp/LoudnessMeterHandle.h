#pragma once

#include <ebur128.h>

#include <memory>

namespace quorvel
{
struct LoudnessMeterDeleter
{
    void operator() (ebur128_state* state) const noexcept
    {
        if (state != nullptr)
            ebur128_destroy (&state);
    }
};

/** An owned libebur128 meter; empty when the library could not create one. */
using LoudnessMeterHandle = std::unique_ptr<ebur128_state, LoudnessMeterDeleter>;

/** Creates a meter, or an empty handle when the library refuses the channel count or rate. */
inline LoudnessMeterHandle createLoudnessMeter (int channels, double sampleRate, int mode)
{
    const auto rate = static_cast<unsigned long> (sampleRate + 0.5);
    return LoudnessMeterHandle (ebur128_init (static_cast<unsigned int> (channels), rate, mode));
}
} // namespace quorvel

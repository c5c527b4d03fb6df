#pragma once

namespace quorvel
{
/** The BS.1770 K-weighting at a rate in whole hertz: a high shelf (+4 dB above about 1.7 kHz) and
    a high pass (about 38 Hz), combined into one fourth-order section (b over a, a[0] = 1), with
    the reference meter's (libebur128's) arithmetic. */
struct KWeighting
{
    double b[5] {}, a[5] {};

    static KWeighting forRate (unsigned long rate) noexcept;
};
} // namespace quorvel

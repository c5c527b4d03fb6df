#include "dsp/BiquadSection.h"

#include <algorithm>
#include <cmath>

namespace quorvel
{
void designBiquad (BiquadSection& section, int type, double sampleRate, double frequency, double q, double gainDb) noexcept
{
    constexpr double pi = 3.14159265358979323846;

    const double f = frequency < 5.0 ? 5.0 : std::min (frequency, 0.44 * sampleRate);
    const double w0 = 2.0 * pi * f / sampleRate;
    const double c = std::cos (w0);
    const double s = std::sin (w0);
    const double A = std::pow (10.0, gainDb / 40.0);
    const double alpha = s / (2.0 * q);
    const double beta = std::sqrt (2.0) * s * std::sqrt (A);

    double b0, b1, b2, a0, a1, a2;

    switch (type)
    {
        case BiquadType::highPass:
            b0 = (1.0 + c) / 2.0;
            b1 = -(1.0 + c);
            b2 = (1.0 + c) / 2.0;
            a0 = 1.0 + alpha;
            a1 = -2.0 * c;
            a2 = 1.0 - alpha;
            break;

        case BiquadType::peaking:
            b0 = 1.0 + alpha * A;
            b1 = -2.0 * c;
            b2 = 1.0 - alpha * A;
            a0 = 1.0 + alpha / A;
            a1 = -2.0 * c;
            a2 = 1.0 - alpha / A;
            break;

        case BiquadType::lowShelf:
            b0 = A * ((A + 1.0) - (A - 1.0) * c + beta);
            b1 = 2.0 * A * ((A - 1.0) - (A + 1.0) * c);
            b2 = A * ((A + 1.0) - (A - 1.0) * c - beta);
            a0 = (A + 1.0) + (A - 1.0) * c + beta;
            a1 = -2.0 * ((A - 1.0) + (A + 1.0) * c);
            a2 = (A + 1.0) + (A - 1.0) * c - beta;
            break;

        case BiquadType::highShelf:
        default:
            b0 = A * ((A + 1.0) + (A - 1.0) * c + beta);
            b1 = -2.0 * A * ((A - 1.0) + (A + 1.0) * c);
            b2 = A * ((A + 1.0) + (A - 1.0) * c - beta);
            a0 = (A + 1.0) - (A - 1.0) * c + beta;
            a1 = 2.0 * ((A - 1.0) - (A + 1.0) * c);
            a2 = (A + 1.0) - (A - 1.0) * c - beta;
            break;
    }

    const BiquadCoefficients designed { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
    const auto& old = section.target;

    if (designed.b0 != old.b0 || designed.b1 != old.b1 || designed.b2 != old.b2 || designed.a1 != old.a1 || designed.a2 != old.a2)
    {
        section.target = designed;
        section.settled = false;
    }
}
} // namespace quorvel

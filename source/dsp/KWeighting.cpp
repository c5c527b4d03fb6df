#include "dsp/KWeighting.h"

#include <cmath>

namespace quorvel
{
KWeighting KWeighting::forRate (unsigned long rate) noexcept
{
    constexpr double pi = 3.14159265358979323846;
    KWeighting k;

    double f0 = 1681.974450955533;
    const double G = 3.999843853973347;
    double Q = 0.7071752369554196;

    double K = std::tan (pi * f0 / static_cast<double> (rate));
    const double Vh = std::pow (10.0, G / 20.0);
    const double Vb = std::pow (Vh, 0.4996667741545416);

    double pb[3] = { 0.0, 0.0, 0.0 };
    double pa[3] = { 1.0, 0.0, 0.0 };
    const double rb[3] = { 1.0, -2.0, 1.0 };
    double ra[3] = { 1.0, 0.0, 0.0 };

    const double a0 = 1.0 + K / Q + K * K;
    pb[0] = (Vh + Vb * K / Q + K * K) / a0;
    pb[1] = 2.0 * (K * K - Vh) / a0;
    pb[2] = (Vh - Vb * K / Q + K * K) / a0;
    pa[1] = 2.0 * (K * K - 1.0) / a0;
    pa[2] = (1.0 - K / Q + K * K) / a0;

    f0 = 38.13547087602444;
    Q = 0.5003270373238773;
    K = std::tan (pi * f0 / static_cast<double> (rate));

    ra[1] = 2.0 * (K * K - 1.0) / (1.0 + K / Q + K * K);
    ra[2] = (1.0 - K / Q + K * K) / (1.0 + K / Q + K * K);

    k.b[0] = pb[0] * rb[0];
    k.b[1] = pb[0] * rb[1] + pb[1] * rb[0];
    k.b[2] = pb[0] * rb[2] + pb[1] * rb[1] + pb[2] * rb[0];
    k.b[3] = pb[1] * rb[2] + pb[2] * rb[1];
    k.b[4] = pb[2] * rb[2];

    k.a[0] = pa[0] * ra[0];
    k.a[1] = pa[0] * ra[1] + pa[1] * ra[0];
    k.a[2] = pa[0] * ra[2] + pa[1] * ra[1] + pa[2] * ra[0];
    k.a[3] = pa[1] * ra[2] + pa[2] * ra[1];
    k.a[4] = pa[2] * ra[2];
    return k;
}
} // namespace quorvel

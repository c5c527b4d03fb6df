#include "offline/AlbumTrackTargets.h"

#include <cmath>
#include <optional>

namespace quorvel::offline
{
namespace
{
    bool measured (double lufs) noexcept
    {
        return lufs > -99.9;
    }

    constexpr double largestOffsetStep = 6.0; // LU of k per pass
} // namespace

AlbumTrackTargets::AlbumTrackTargets (double targetLufs, std::vector<Input> inputs, double albumInputLufs)
    : target (targetLufs),
      tracks (inputs.size())
{
    // The tracks with gated loudness aim from the album's; the quietest of them guides the others.
    std::optional<size_t> quietest;
    for (size_t i = 0; i < inputs.size(); ++i)
    {
        tracks[i].seconds = inputs[i].seconds;
        tracks[i].guide = i;
        if (measured (inputs[i].integratedLufs) && measured (albumInputLufs) && isAlbum())
        {
            tracks[i].fromAlbum = inputs[i].integratedLufs - albumInputLufs;
            if (! quietest || inputs[i].integratedLufs < inputs[*quietest].integratedLufs)
                quietest = i;
        }
    }
    if (! isAlbum())
        return;
    for (size_t i = 0; i < inputs.size(); ++i)
        if (! measured (inputs[i].integratedLufs) || ! measured (albumInputLufs))
            tracks[i].guide = quietest.value_or (0);
}

double AlbumTrackTargets::targetFor (size_t track) const noexcept
{
    if (! isAlbum())
        return target;
    return target + tracks[track].fromAlbum + k;
}

double AlbumTrackTargets::largestMiss (const std::vector<double>& trackLufs, const std::vector<bool>& held) const
{
    double miss = 0.0;
    for (size_t i = 0; i < tracks.size(); ++i)
        if (hasAim (i) && ! held[i])
            miss = std::max (miss, std::abs (trackLufs[i] - targetFor (i)));
    return miss;
}

bool AlbumTrackTargets::placed (const std::vector<double>& trackLufs, const std::vector<bool>& held, double albumLufs) const
{
    const double closeEnough = isAlbum() ? placeTolerance : albumTolerance;
    return measured (albumLufs) && std::abs (albumLufs - target) <= albumTolerance && largestMiss (trackLufs, held) <= closeEnough;
}

void AlbumTrackTargets::update (const std::vector<double>& trackLufs, const std::vector<bool>& held, double albumLufs)
{
    if (! isAlbum() || ! measured (albumLufs))
        return;

    // Each track's share of the album's energy: how far the album moves when it moves.
    std::vector<double> share (tracks.size(), 0.0);
    double total = 0.0;
    for (size_t i = 0; i < tracks.size(); ++i)
        if (hasAim (i) && measured (trackLufs[i]))
            total += share[i] = tracks[i].seconds * std::pow (10.0, trackLufs[i] / 10.0);
    if (total <= 0.0)
        return;

    // The album misses by what the tracks miss their aims by, weighted, plus the drift of the
    // gating; the tracks that can move take up the drift and what the held ones lack:
    //   k' = k + (target - album + sum over free tracks of share * miss) / (their shares)
    double freeShare = 0.0, freeMiss = 0.0;
    for (size_t i = 0; i < tracks.size(); ++i)
        if (share[i] > 0.0 && ! held[i])
        {
            freeShare += share[i] / total;
            freeMiss += share[i] / total * (trackLufs[i] - targetFor (i));
        }
    if (freeShare < 1.0e-3)
        return;

    const double step = juce::jlimit (-largestOffsetStep, largestOffsetStep, (target - albumLufs + freeMiss) / freeShare);
    k = juce::jlimit (-largestOffset, largestOffset, k + step);
}

AlbumDifferences AlbumDifferences::measure (const std::vector<double>& inputLufs, const std::vector<double>& outputLufs)
{
    AlbumDifferences d;
    const size_t n = inputLufs.size();
    d.shrankLu.assign (n, 0.0);
    for (size_t i = 0; i < n; ++i)
    {
        if (! measured (inputLufs[i]) || ! measured (outputLufs[i]))
            continue;
        ++d.comparedTracks;
        double shrank = 0.0;
        int others = 0;
        for (size_t j = 0; j < n; ++j)
        {
            if (j == i || ! measured (inputLufs[j]) || ! measured (outputLufs[j]))
                continue;
            const double was = inputLufs[i] - inputLufs[j], is = outputLufs[i] - outputLufs[j];
            shrank += std::abs (was) - std::abs (is);
            ++others;
            if (j > i && std::abs (is - was) > d.largestChangeLu)
            {
                d.largestChangeLu = std::abs (is - was);
                d.largestPair[0] = i;
                d.largestPair[1] = j;
            }
        }
        if (others > 0)
            d.shrankLu[i] = shrank / others;
    }
    return d;
}
} // namespace quorvel::offline

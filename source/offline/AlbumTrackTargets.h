#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace quorvel::offline
{
/** The loudness each track of a programme aims at, so that an album's tracks keep the loudness
    differences they had and the album, all its tracks as one programme, lands on the target.

    Track i aims at  target + (I_i - I_album) + k:  I_i is its input's integrated loudness,
    I_album the input album's, and k an offset common to all tracks. To first order the album's
    loudness moves with each track's loudness by that track's share of the album's energy; what
    the processor does to the tracks' loudness ranges moves the gating a little, and k takes that
    up. When a track cannot reach its aim (the ceiling holds it, or the loudness gain runs out) it
    is held: the album's target keeps priority, k moves the tracks that still can, all together,
    so that the album stays on target, and the held track's difference to the others changes by
    what it lacks.

    A track whose input has no gated loudness (near-silence, shorter than a loudness block) has no
    aim of its own: it follows the calibration of the quietest track that has one. A single file
    aims at the target itself, and k stays 0. */
class AlbumTrackTargets
{
public:
    static constexpr double albumTolerance = 0.05;       // LU: the album's loudness on the target
    static constexpr double placeTolerance = 0.1;        // LU: an album's track this close to its aim is placed
    static constexpr double albumSearchTolerance = 0.02; // LU: an album's track steps until this close
    static constexpr double largestOffset = 12.0;        // LU either way for k

    struct Input
    {
        double integratedLufs = -100.0; // -100: no gated loudness
        double seconds = 0.0;
    };

    /** `albumInputLufs`: the inputs' integrated loudness as one programme. */
    AlbumTrackTargets (double targetLufs, std::vector<Input> inputs, double albumInputLufs);

    size_t size() const noexcept { return tracks.size(); }
    bool isAlbum() const noexcept { return tracks.size() > 1; }

    /** The loudness a track aims at now. */
    double targetFor (size_t track) const noexcept;

    /** Whether a track has an aim of its own; one without follows guideOf (track). */
    bool hasAim (size_t track) const noexcept { return tracks[track].guide == track; }
    size_t guideOf (size_t track) const noexcept { return tracks[track].guide; }

    /** How close a track's search steps to its aim (a single file: the album's tolerance). */
    double searchTolerance() const noexcept { return isAlbum() ? albumSearchTolerance : albumTolerance; }

    /** The largest distance from its aim of a track that has one and is not held; the album's
        loudness error of a single file. `trackLufs`: each track's loudness (-100 for none). */
    double largestMiss (const std::vector<double>& trackLufs, const std::vector<bool>& held) const;

    /** The album on the target and every track that can still move at its aim. */
    bool placed (const std::vector<double>& trackLufs, const std::vector<bool>& held, double albumLufs) const;

    /** Re-estimates k from a pass: the tracks' loudness, which of them are held, and the album's
        loudness. Nothing changes for a single file. */
    void update (const std::vector<double>& trackLufs, const std::vector<bool>& held, double albumLufs);

    double offset() const noexcept { return k; }

private:
    struct Track
    {
        double fromAlbum = 0.0; // I_i - I_album
        double seconds = 0.0;
        size_t guide = 0;
    };

    double target;
    std::vector<Track> tracks;
    double k = 0.0;
};

/** How the loudness differences between an album's tracks changed from the inputs to the
    masters. */
struct AlbumDifferences
{
    static constexpr double kept = 0.5; // LU: the promise for every pair of tracks

    std::vector<double> shrankLu; // each track: how much its difference to the others shrank, on average (negative: grew)
    double largestChangeLu = 0.0; // the largest change of one pair's difference
    size_t largestPair[2] { 0, 0 };
    int comparedTracks = 0; // the tracks with gated loudness in and out

    /** Tracks without gated loudness, in or out, are left out. */
    static AlbumDifferences measure (const std::vector<double>& inputLufs, const std::vector<double>& outputLufs);
};
} // namespace quorvel::offline

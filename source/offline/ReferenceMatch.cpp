#include "offline/ReferenceMatch.h"

#include "offline/AudioMeasurements.h"
#include "offline/OfflineAnalysis.h"

#include "dsp/MasteringChain.h"
#include "shell/ParameterIds.h"
#include "shell/SavedSettings.h"

#include <cmath>
#include <stdexcept>

namespace quorvel::offline
{
namespace
{
    constexpr float toneRange = 6.0f;            // each tone control's range, either way
    constexpr double crestToDynamics = 5.0;      // % of dynamics per dB of crest factor, as the analysis weighs it
    constexpr double reachedWithinDb = 0.5;      // a band this close to the reference is reached
    constexpr const char* toneIds[SpectralBalance::numBands] = { ParamIds::bass, ParamIds::mids, ParamIds::presence, ParamIds::treble };

    juce::String signedDb (double db)
    {
        return (db >= 0.0 ? "+" : "") + juce::String (db, 1) + " dB";
    }

    // The section through the tone and dynamics stages, as the analysis renders its capture.
    juce::AudioBuffer<float> toneStages (const juce::AudioBuffer<float>& section, double sampleRate, const SettingsSnapshot& settings)
    {
        constexpr int blockSize = 1024;
        MasteringChain chain;
        chain.prepare (sampleRate, blockSize, section.getNumChannels());
        chain.update (settings);
        juce::AudioBuffer<float> out (section);
        juce::AudioBuffer<float> block (section.getNumChannels(), blockSize);
        for (int start = 0; start < out.getNumSamples(); start += blockSize)
        {
            const int n = std::min (blockSize, out.getNumSamples() - start);
            for (int ch = 0; ch < out.getNumChannels(); ++ch)
                block.copyFrom (ch, 0, out, ch, start, n);
            chain.processToneAndDynamics (block, n);
            for (int ch = 0; ch < out.getNumChannels(); ++ch)
                out.copyFrom (ch, start, block, ch, 0, n);
        }
        return out;
    }

    double integratedLoudness (const juce::AudioBuffer<float>& audio, double sampleRate)
    {
        AudioMeasurer measurer (audio.getNumChannels(), sampleRate, audio.getNumSamples(), { false, false });
        measurer.add (audio.getArrayOfReadPointers(), audio.getNumSamples());
        return measurer.finish().integratedLufs;
    }
} // namespace

ReferenceProfile ReferenceProfile::measure (const InputAudio& reference, bool spectrum, const OfflineRenderer::ProgressCallback& progress)
{
    ReferenceProfile profile;
    profile.name = reference.getName();
    const auto quoted = "the reference '" + profile.name.toStdString() + "'";
    if (reference.getDurationSeconds() < shortestSeconds)
        throw InputError (quoted + " is " + juce::String (reference.getDurationSeconds(), 1).toStdString() + " s long; a reference needs at least "
                          + juce::String (shortestSeconds, 0).toStdString() + " s");

    // The whole record's loudness, and where its loudest 20 s are.
    const double rate = reference.getSampleRate();
    const int channels = reference.getNumChannels();
    const auto measured = measureWhole (reference, { false, spectrum }, "Measuring the reference", progress);
    if (! measured.hasGatedLoudness() || measured.integratedLufs < -70.0)
        throw InputError (quoted + " is silent");
    profile.integratedLufs = measured.integratedLufs;
    profile.spectrumDb = measured.spectrumDb;
    profile.sampleRate = rate;

    const int capture = OfflineAnalysis::captureLength (rate);
    const int length = (int) std::min<juce::int64> (reference.getLength(), capture);
    const juce::int64 start = reference.getLength() > capture ? loudestWindowStart (measured, reference.getLength(), capture) : 0;
    juce::AudioBuffer<float> section (channels, length);
    reference.read (start)->next (section, length);
    profile.fromSeconds = (double) start / rate;
    profile.sectionSeconds = (double) length / rate;
    profile.balance = SpectralBalance::measure (section, rate);
    if (! profile.balance.measured)
        throw InputError (quoted + " is silent");
    return profile;
}

ReferenceMatch ReferenceMatch::propose (const ReferenceProfile& reference, const juce::AudioBuffer<float>& section, double sampleRate,
                                        const juce::MemoryBlock& analysedState, bool targetGiven)
{
    auto read = SavedSettings::read (analysedState);
    if (! read.has_value())
        throw std::runtime_error ("the settings are not a Quorvel plug-in state");
    auto& settings = *read;

    ReferenceMatch match;
    match.reference = reference;
    const auto& wanted = reference.balance;
    match.mix = SpectralBalance::measure (section, sampleRate);
    for (int b = 0; b < SpectralBalance::numBands; ++b)
        match.bands[(size_t) b].beforeDb = match.mix.levelDb[(size_t) b] - wanted.levelDb[(size_t) b];

    // Dynamics: as much more (or less) as the reference is denser (or more open) than the mix,
    // from what the analysis proposed.
    const double dynamics = settings.value (ParamIds::dynamics) + crestToDynamics * (match.mix.crestDb - wanted.crestDb);
    settings.setByGesture (ParamIds::dynamics, (float) juce::jlimit (0.0, 100.0, dynamics));
    if (dynamics > 100.0 || dynamics < 0.0)
        match.dynamicsNote = "the reference's crest factor asks for dynamics beyond " + juce::String (dynamics > 100.0 ? "100" : "0") + " %";

    // Width: the side's energy against the mid's, as the reference has it.
    if (wanted.sideToMidDb > -99.0 && match.mix.sideToMidDb > -99.0)
    {
        const double width = settings.value (ParamIds::width) * std::pow (10.0, (wanted.sideToMidDb - match.mix.sideToMidDb) / 20.0);
        settings.setByGesture (ParamIds::width, (float) juce::jlimit (0.0, 150.0, width));
        if (width > 150.0)
            match.widthNote = "the reference is wider than 150 % of the mix allows";
    }
    else
        match.widthNote = section.getNumChannels() < 2 || match.mix.sideToMidDb <= -99.0 ? "kept: the mix is mono"
                                                                                           : "kept: the reference is mono";

    // Tone: each control stepped toward the reference's balance, measured on the section through
    // the stages as they will play it, until no band moves by a tenth of a dB.
    // A band that holds next to nothing in the mix or in the reference (a pure tone's, an empty
    // top octave) says nothing of its balance: its control stays where the analysis put it.
    std::array<double, SpectralBalance::numBands> left {};
    std::array<bool, SpectralBalance::numBands> comparable {};
    for (int b = 0; b < SpectralBalance::numBands; ++b)
        comparable[(size_t) b] = wanted.present[(size_t) b] && match.mix.present[(size_t) b];
    for (int step = 0; step < 12; ++step)
    {
        const auto now = SpectralBalance::measure (toneStages (section, sampleRate, settings.snapshot()), sampleRate);
        if (! now.measured)
            break;
        // What each band lacks, the bands' common part left out (it is loudness, not balance).
        double common = 0.0;
        int compared = 0;
        for (int b = 0; b < SpectralBalance::numBands; ++b)
            if (comparable[(size_t) b])
            {
                common += wanted.levelDb[(size_t) b] - now.levelDb[(size_t) b];
                ++compared;
            }
        if (compared < 2)
            break;
        common /= compared;

        double largestMove = 0.0;
        for (int b = 0; b < SpectralBalance::numBands; ++b)
        {
            if (! comparable[(size_t) b])
                continue;
            left[(size_t) b] = wanted.levelDb[(size_t) b] - now.levelDb[(size_t) b] - common;
            const float was = settings.value (toneIds[b]);
            settings.setByGesture (toneIds[b], juce::jlimit (-toneRange, toneRange, was + 0.8f * (float) left[(size_t) b]));
            largestMove = std::max (largestMove, (double) std::abs (settings.value (toneIds[b]) - was));
        }
        if (largestMove < 0.1)
            break;
    }
    for (int b = 0; b < SpectralBalance::numBands; ++b)
    {
        auto& band = match.bands[(size_t) b];
        band.proposedDb = settings.value (toneIds[b]);
        if (! comparable[(size_t) b])
            band.note = juce::String ("kept: ") + (match.mix.present[(size_t) b] ? "the reference" : "the mix") + " has next to nothing here";
        else if (std::abs (left[(size_t) b]) > reachedWithinDb && std::abs (band.proposedDb) >= toneRange - 0.05f)
            band.note = "the reference asks about " + signedDb (left[(size_t) b]) + " more; the control ends at " + signedDb (band.proposedDb);
    }

    // The target: the reference's loudness, within the target's range, unless the user gave one.
    if (targetGiven)
        match.targetNote = "the target given is kept";
    else
    {
        const double loudness = reference.integratedLufs;
        settings.setByGesture (ParamIds::target, (float) juce::jlimit (-20.0, -6.0, loudness));
        if (loudness > -6.0 || loudness < -20.0)
            match.targetNote = "the reference is " + juce::String (loudness, 1) + " LUFS; the target's range ends at "
                + (loudness > -6.0 ? "-6" : "-20") + " LUFS";
    }

    // The section's loudness through the new stages is the calibration, as the analysis takes it.
    const double calibration = integratedLoudness (toneStages (section, sampleRate, settings.snapshot()), sampleRate);
    if (calibration > -65.0)
        settings.setCalibration ((float) calibration, settings.getCeilingMargin());

    match.dynamics = settings.value (ParamIds::dynamics);
    match.width = settings.value (ParamIds::width);
    match.target = settings.value (ParamIds::target);
    match.state = settings.write();
    return match;
}

void ReferenceMatch::measureMaster (const juce::AudioBuffer<float>& section, double sampleRate, const juce::MemoryBlock& finalState)
{
    const auto settings = SavedSettings::read (finalState);
    if (! settings.has_value())
        return;
    OfflineRenderer::RenderStatistics statistics;
    master = SpectralBalance::measure (OfflineRenderer::render (settings->snapshot(), sampleRate, section, statistics), sampleRate);
    for (int b = 0; b < SpectralBalance::numBands; ++b)
        bands[(size_t) b].afterDb = master.levelDb[(size_t) b] - reference.balance.levelDb[(size_t) b];
}
} // namespace quorvel::offline

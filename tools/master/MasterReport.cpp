#include "MasterReport.h"

namespace quorvel::tools
{
namespace
{
    juce::String number (double value, int decimals) { return juce::String (value, decimals); }

    juce::String lufs (double value) { return value <= -99.9 ? juce::String ("--") : number (value, 1) + " LUFS"; }
} // namespace

juce::String describeAnalysisState (AnalysisState state)
{
    switch (state)
    {
        case AnalysisState::ready: return "proposal applied";
        case AnalysisState::notEnoughMusic: return "not enough music to analyse";
        case AnalysisState::unavailable: return "analysis unavailable";
        case AnalysisState::cancelled: return "analysis cancelled";
        case AnalysisState::listening: return "analysis did not finish listening";
        case AnalysisState::building: return "analysis did not finish building";
        case AnalysisState::idle: break;
    }
    return "no analysis";
}

juce::String formatSummary (const MasterReport& r)
{
    juce::StringArray lines;
    lines.add ("Quorvel master of " + r.inputName + " (" + number (r.durationSeconds, 1) + " s, "
               + juce::String (r.sampleRate, 0) + " Hz, " + (r.numChannels == 1 ? "mono" : "stereo") + ")");

    if (! r.analysisRequested)
        lines.add ("Analysis: skipped (--no-analysis); mastered with the given settings");
    else if (r.analysis.has_value() && r.analysis->state == AnalysisState::ready)
    {
        lines.add ("Analysis: " + describeAnalysisState (r.analysis->state) + " (20 s from " + number (r.analysedFromSeconds, 1) + " s)");
        for (const auto& [id, values] : r.analysis->changes)
            lines.add ("  " + id.paddedRight (' ', 10) + number (values.first, 1) + " -> " + number (values.second, 1));
    }
    else
    {
        const auto why = r.analysisNote.isNotEmpty() ? r.analysisNote
                                                     : describeAnalysisState (r.analysis.has_value() ? r.analysis->state : AnalysisState::idle);
        lines.add ("Analysis: " + why + "; mastered with the current settings");
    }

    lines.add ("Calibration:        " + number (r.calibration, 1) + " LUFS (target " + number (r.target, 1)
               + " LUFS, ceiling " + number (r.ceiling, 1) + " dBTP)");
    lines.add ("Input loudness:     " + lufs (r.input.integratedLufs) + ", range " + number (r.input.loudnessRangeLu, 1)
               + " LU, true peak " + number (r.input.maxTruePeakDb, 1) + " dBTP");
    lines.add ("Output loudness:    " + lufs (r.output.integratedLufs) + ", range " + number (r.output.loudnessRangeLu, 1)
               + " LU, true peak " + number (r.output.maxTruePeakDb, 1) + " dBTP");
    lines.add ("Max gain reduction: compressor " + number (r.render.maxCompressorReductionDb, 1) + " dB, limiter "
               + number (r.render.maxLimiterReductionDb, 1) + " dB, de-esser " + number (r.render.maxDeesserReductionDb, 1) + " dB");
    lines.add ("Output:             " + r.outputFile.getFullPathName());
    return lines.joinIntoString ("\n");
}

juce::String formatJson (const MasterReport& r)
{
    auto root = std::make_unique<juce::DynamicObject>();
    root->setProperty ("input", r.inputName);
    root->setProperty ("output", r.outputFile.getFullPathName());
    root->setProperty ("sampleRate", r.sampleRate);
    root->setProperty ("channels", r.numChannels);
    root->setProperty ("durationSeconds", r.durationSeconds);

    auto analysis = std::make_unique<juce::DynamicObject>();
    analysis->setProperty ("requested", r.analysisRequested);
    analysis->setProperty ("result", r.analysisRequested ? (r.analysisNote.isNotEmpty() ? r.analysisNote
                                                                                        : describeAnalysisState (r.analysis ? r.analysis->state : AnalysisState::idle))
                                                         : juce::String ("skipped"));
    analysis->setProperty ("applied", r.analysis.has_value() && r.analysis->state == AnalysisState::ready);
    analysis->setProperty ("fromSeconds", r.analysedFromSeconds);
    auto changes = std::make_unique<juce::DynamicObject>();
    if (r.analysis)
        for (const auto& [id, values] : r.analysis->changes)
        {
            auto change = std::make_unique<juce::DynamicObject>();
            change->setProperty ("before", values.first);
            change->setProperty ("after", values.second);
            changes->setProperty (id, juce::var (change.release()));
        }
    analysis->setProperty ("changes", juce::var (changes.release()));
    root->setProperty ("analysis", juce::var (analysis.release()));

    root->setProperty ("calibrationLufs", r.calibration);
    root->setProperty ("targetLufs", r.target);
    root->setProperty ("ceilingDbtp", r.ceiling);

    const auto figures = [] (const AudioMeasurements& m)
    {
        auto o = std::make_unique<juce::DynamicObject>();
        o->setProperty ("integratedLufs", m.integratedLufs);
        o->setProperty ("loudnessRangeLu", m.loudnessRangeLu);
        o->setProperty ("maxTruePeakDbtp", m.maxTruePeakDb);
        return juce::var (o.release());
    };
    root->setProperty ("inputLoudness", figures (r.input));
    root->setProperty ("outputLoudness", figures (r.output));

    auto reduction = std::make_unique<juce::DynamicObject>();
    reduction->setProperty ("compressorDb", r.render.maxCompressorReductionDb);
    reduction->setProperty ("limiterDb", r.render.maxLimiterReductionDb);
    reduction->setProperty ("deesserDb", r.render.maxDeesserReductionDb);
    root->setProperty ("maxGainReduction", juce::var (reduction.release()));
    root->setProperty ("latencySamples", r.render.latencySamples);

    return juce::JSON::toString (juce::var (root.release()));
}
} // namespace quorvel::tools

#include "master/MasterReport.h"

#include "offline/AlbumTrackTargets.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace quorvel::tools
{
namespace
{
    juce::String number (double value, int decimals)
    {
        return juce::String (value, decimals);
    }

    juce::String lufs (double value)
    {
        return value <= -99.9 ? juce::String ("--") : number (value, 1) + " LUFS";
    }

    juce::String modeName (offline::LoudnessMode mode)
    {
        return mode == offline::LoudnessMode::integrated ? "integrated" : "section";
    }

    void writeJson (juce::String& out, const juce::var& v, int indent)
    {
        const auto pad = [] (int n) { return juce::String::repeatedString (" ", n); };

        if (auto* object = v.getDynamicObject())
        {
            const auto& properties = object->getProperties();
            if (properties.isEmpty())
            {
                out << "{}";
                return;
            }
            out << "{\n";
            for (int i = 0; i < properties.size(); ++i)
            {
                out << pad (indent + 2) << juce::JSON::toString (properties.getName (i).toString()) << ": ";
                writeJson (out, properties.getValueAt (i), indent + 2);
                out << (i + 1 < properties.size() ? ",\n" : "\n");
            }
            out << pad (indent) << "}";
        }
        else if (auto* array = v.getArray())
        {
            if (array->isEmpty())
            {
                out << "[]";
                return;
            }
            out << "[\n";
            for (int i = 0; i < array->size(); ++i)
            {
                out << pad (indent + 2);
                writeJson (out, array->getReference (i), indent + 2);
                out << (i + 1 < array->size() ? ",\n" : "\n");
            }
            out << pad (indent) << "]";
        }
        else if (v.isDouble())
        {
            const double d = v;
            out << (std::isfinite (d) ? juce::String (shortestText (d)) : juce::String ("null"));
        }
        else if (v.isBool())
            out << ((bool) v ? "true" : "false");
        else if (v.isInt() || v.isInt64())
            out << juce::String ((juce::int64) v);
        else if (v.isString())
            out << juce::JSON::toString (v);
        else
            out << "null";
    }

    juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        auto o = std::make_unique<juce::DynamicObject>();
        for (const auto& [name, value] : properties)
            o->setProperty (name, value);
        return juce::var (o.release());
    }

    juce::var passesJson (const MasterReport& r)
    {
        juce::Array<juce::var> list;
        for (size_t i = 0; i < r.passes.size(); ++i)
        {
            const auto& p = r.passes[i];
            // An album's track: its own calibration and loudness in the pass; the loudness and
            // true peaks the passes share are the album's.
            const auto* track = r.album && r.albumIndex < p.tracks.size() ? &p.tracks[r.albumIndex] : nullptr;
            auto pass = object ({ { "calibrationLufs", asReported (track != nullptr ? track->calibration : p.calibration) },
                                  { "workingCeilingDbtp", asReported (p.workingCeiling) },
                                  { "integratedLufs", p.integratedLufs },
                                  { "truePeakDbtp", p.truePeakDb },
                                  { "referenceTruePeakDbtp", p.referenceTruePeakDb },
                                  { "seconds", std::round (p.seconds * 1000.0) / 1000.0 },
                                  { "written", (int) i == r.chosenPass } });
            if (track != nullptr)
            {
                pass.getDynamicObject()->setProperty ("trackLufs", track->integratedLufs);
                pass.getDynamicObject()->setProperty ("trackTargetLufs", track->targetLufs);
            }
            list.add (pass);
        }
        return list;
    }

    void addAnalysisLines (juce::StringArray& lines, const MasterReport& r)
    {
        const auto from = r.analysedInput.isNotEmpty() && r.analysedInput != r.inputName ? " of " + r.analysedInput : juce::String();
        if (! r.analysisRequested)
            lines.add ("Analysis: skipped (--no-analysis); mastered with the given settings");
        else if (r.analysis.has_value() && r.analysis->state == AnalysisState::ready)
        {
            lines.add ("Analysis: " + describeAnalysisState (r.analysis->state) + " (20 s from " + number (r.analysedFromSeconds, 1) + " s" + from
                       + ")");
            for (const auto& [id, values] : r.analysis->changes)
                lines.add ("  " + id.paddedRight (' ', 10) + number (values.first, 1) + " -> " + number (values.second, 1));
        }
        else
        {
            const auto why = r.analysisNote.isNotEmpty() ? r.analysisNote
                                                         : describeAnalysisState (r.analysis.has_value() ? r.analysis->state : AnalysisState::idle);
            lines.add ("Analysis: " + why + "; mastered with the current settings");
        }
    }

    juce::String signedNumber (double value, int decimals)
    {
        return (value >= 0.0 ? "+" : "") + number (value, decimals);
    }

    // Every note of a reference's match: a band it could not reach, the dynamics, the width, the target.
    juce::StringArray referenceNotes (const offline::ReferenceMatch& m)
    {
        juce::StringArray notes;
        for (int b = 0; b < offline::SpectralBalance::numBands; ++b)
            if (m.bands[(size_t) b].note.isNotEmpty())
                notes.add (juce::String (offline::SpectralBalance::name ((offline::SpectralBalance::Band) b)) + ": " + m.bands[(size_t) b].note);
        for (const auto& [what, note] : { std::pair { "dynamics", m.dynamicsNote }, { "width", m.widthNote }, { "target", m.targetNote } })
            if (note.isNotEmpty())
                notes.add (juce::String (what) + ": " + note);
        return notes;
    }

    void addReferenceLines (juce::StringArray& lines, const MasterReport& r)
    {
        if (! r.referenceRequested)
            return;
        if (! r.reference.has_value())
        {
            lines.add ("Reference: " + r.referenceNote);
            return;
        }
        const auto& m = *r.reference;
        lines.add ("Reference: " + m.reference.name + " (" + lufs (m.reference.integratedLufs) + "; " + number (m.reference.sectionSeconds, 0)
                   + " s from " + number (m.reference.fromSeconds, 1) + " s)");
        lines.add ("  difference to it  mix      master   control");
        for (int b = 0; b < offline::SpectralBalance::numBands; ++b)
        {
            const auto& band = m.bands[(size_t) b];
            lines.add ("  " + juce::String (offline::SpectralBalance::name ((offline::SpectralBalance::Band) b)).paddedRight (' ', 16)
                       + (signedNumber (band.beforeDb, 1) + " dB").paddedRight (' ', 9) + (signedNumber (band.afterDb, 1) + " dB").paddedRight (' ', 9)
                       + signedNumber (band.proposedDb, 1) + " dB");
        }
        lines.add ("  dynamics " + number (m.dynamics, 1) + " %, width " + number (m.width, 1) + " %, target " + number (m.target, 1) + " LUFS");
        for (const auto& note : referenceNotes (m))
            lines.add ("  " + note);
    }

    juce::String differenceShrank (double lu)
    {
        return "its difference to the others " + juce::String (lu >= 0.0 ? "shrank" : "grew") + " by " + number (std::abs (lu), 1) + " LU";
    }

    juce::String loudnessLine (const MasterReport& r)
    {
        const auto passes = juce::String ((int) r.passes.size()) + (r.passes.size() == 1 ? " pass" : " passes");
        return "Loudness:           " + modeName (r.mode) + ", " + r.verdict().loudnessWords() + " (" + passes + ")";
    }
} // namespace

std::string shortestText (double value)
{
    char text[40];
    for (int precision = 1; precision <= 17; ++precision)
    {
        std::snprintf (text, sizeof (text), "%.*g", precision, value);
        if (std::strtod (text, nullptr) == value)
            break;
    }
    return text;
}

std::string shortestText (float value)
{
    char text[40];
    for (int precision = 1; precision <= 9; ++precision)
    {
        std::snprintf (text, sizeof (text), "%.*g", precision, (double) value);
        if (std::strtof (text, nullptr) == value)
            break;
    }
    return text;
}

double asReported (float value)
{
    return std::strtod (shortestText (value).c_str(), nullptr);
}

juce::String toJsonText (const juce::var& value)
{
    juce::String out;
    writeJson (out, value, 0);
    return out;
}

juce::String describeAnalysisState (AnalysisState state)
{
    switch (state)
    {
        case AnalysisState::ready:
            return "proposal applied";
        case AnalysisState::notEnoughMusic:
            return "not enough music to analyse";
        case AnalysisState::unavailable:
            return "analysis unavailable";
        case AnalysisState::cancelled:
            return "analysis cancelled";
        case AnalysisState::listening:
            return "analysis did not finish listening";
        case AnalysisState::building:
            return "analysis did not finish building";
        case AnalysisState::idle:
            break;
    }
    return "no analysis";
}

juce::String formatSummary (const MasterReport& r)
{
    juce::StringArray lines;
    lines.add ("Quorvel master of " + r.inputName + " (" + number (r.durationSeconds, 1) + " s, " + juce::String (r.sampleRate, 0) + " Hz, "
               + (r.numChannels == 1 ? "mono" : "stereo") + ")");

    addAnalysisLines (lines, r);
    addReferenceLines (lines, r);
    lines.add (loudnessLine (r));
    lines.add ("Calibration:        " + number (r.calibration, 2) + " LUFS (section " + number (r.sectionCalibration, 1) + " LUFS; target "
               + number (r.target, 1) + " LUFS, ceiling " + number (r.ceiling, 1) + " dBTP)");
    lines.add ("Input loudness:     " + lufs (r.input.integratedLufs) + ", range " + number (r.input.loudnessRangeLu, 1) + " LU, true peak "
               + number (r.input.maxTruePeakDb, 1) + " dBTP");
    lines.add ("Output loudness:    " + lufs (r.output.integratedLufs) + ", range " + number (r.output.loudnessRangeLu, 1) + " LU, true peak "
               + number (r.output.maxTruePeakDb, 1) + " dBTP");
    if (r.album)
        lines.add ("Album loudness:     " + lufs (r.albumLufs) + " over " + juce::String (r.albumTracks) + " tracks");
    const auto limiterAt = r.workingCeiling < r.ceiling ? " (limiter at " + number (r.workingCeiling, 1) + " dBTP)" : juce::String();
    lines.add ("True peak:          " + number (r.output.maxTruePeakDb, 2) + " dBTP, " + number (r.output.referenceTruePeakDb, 2)
               + " dBTP by the 16x reading; "
               + (r.ceilingHeld ? number (r.ceilingMarginDb(), 2) + " dB under the ceiling" + limiterAt : r.verdict().ceilingWords() + limiterAt));
    lines.add ("Max gain reduction: compressor " + number (r.render.maxCompressorReductionDb, 1) + " dB, limiter "
               + number (r.render.maxLimiterReductionDb, 1) + " dB, de-esser " + number (r.render.maxDeesserReductionDb, 1) + " dB");
    lines.add ("Output:             " + r.outputFile.getFullPathName()
               + (r.outputFormat.isNotEmpty() ? " (" + r.outputFormat + ")" : juce::String()));
    return lines.joinIntoString ("\n");
}

namespace
{
    juce::var analysisJson (const MasterReport& r)
    {
        auto analysis = std::make_unique<juce::DynamicObject>();
        analysis->setProperty ("requested", r.analysisRequested);
        analysis->setProperty (
            "result",
            r.analysisRequested
                ? (r.analysisNote.isNotEmpty() ? r.analysisNote : describeAnalysisState (r.analysis ? r.analysis->state : AnalysisState::idle))
                : juce::String ("skipped"));
        analysis->setProperty ("applied", r.analysis.has_value() && r.analysis->state == AnalysisState::ready);
        analysis->setProperty ("fromSeconds", r.analysedFromSeconds);
        if (r.analysedInput.isNotEmpty())
            analysis->setProperty ("input", r.analysedInput);
        auto changes = std::make_unique<juce::DynamicObject>();
        if (r.analysis)
            for (const auto& [id, values] : r.analysis->changes)
                changes->setProperty (id, object ({ { "before", asReported (values.first) }, { "after", asReported (values.second) } }));
        analysis->setProperty ("changes", juce::var (changes.release()));
        return juce::var (analysis.release());
    }

    juce::var referenceJson (const MasterReport& r)
    {
        auto o = std::make_unique<juce::DynamicObject>();
        if (! r.reference.has_value())
        {
            o->setProperty ("applied", false);
            o->setProperty ("note", r.referenceNote);
            return juce::var (o.release());
        }
        const auto& m = *r.reference;
        o->setProperty ("applied", true);
        o->setProperty ("file", m.reference.name);
        o->setProperty ("integratedLufs", m.reference.integratedLufs);
        o->setProperty ("fromSeconds", m.reference.fromSeconds);
        o->setProperty ("sectionSeconds", m.reference.sectionSeconds);
        o->setProperty ("crestDb", m.reference.balance.crestDb);
        o->setProperty ("sideToMidDb", m.reference.balance.sideToMidDb);
        auto bands = std::make_unique<juce::DynamicObject>();
        for (int b = 0; b < offline::SpectralBalance::numBands; ++b)
        {
            const auto& band = m.bands[(size_t) b];
            auto entry = object ({ { "mixDifferenceDb", band.beforeDb }, { "masterDifferenceDb", band.afterDb }, { "proposedDb", asReported (band.proposedDb) } });
            if (band.note.isNotEmpty())
                entry.getDynamicObject()->setProperty ("note", band.note);
            bands->setProperty (offline::SpectralBalance::name ((offline::SpectralBalance::Band) b), entry);
        }
        o->setProperty ("bands", juce::var (bands.release()));
        o->setProperty ("dynamics", asReported (m.dynamics));
        o->setProperty ("width", asReported (m.width));
        o->setProperty ("targetLufs", asReported (m.target));
        juce::Array<juce::var> notes;
        for (const auto& note : referenceNotes (m))
            notes.add (note);
        o->setProperty ("notes", notes);
        return juce::var (o.release());
    }

    // The loudness and the ceiling: the mode, the calibration, whether each promise holds, the passes.
    void addLoudnessAndCeiling (juce::DynamicObject& root, const MasterReport& r)
    {
        root.setProperty ("loudnessMode", modeName (r.mode));
        root.setProperty ("loudnessReached", r.loudnessReached);
        if (! r.loudnessReached)
            root.setProperty ("loudnessNote", r.loudnessNote);
        root.setProperty ("calibrationLufs", asReported (r.calibration));
        root.setProperty ("sectionCalibrationLufs", asReported (r.sectionCalibration));
        root.setProperty ("targetLufs", asReported (r.target));
        root.setProperty ("ceilingDbtp", asReported (r.ceiling));
        root.setProperty ("workingCeilingDbtp", asReported (r.workingCeiling));
        root.setProperty ("ceilingMarginDb", r.ceilingMarginDb());
        root.setProperty ("ceilingHeld", r.ceilingHeld);
        if (! r.ceilingHeld)
        {
            root.setProperty ("overshootDb", -r.ceilingMarginDb());
            root.setProperty ("ceilingNote", r.ceilingNote);
        }
        root.setProperty ("passes", passesJson (r));
    }

    juce::var loudnessFiguresJson (const offline::AudioMeasurements& m, bool reference)
    {
        auto o = std::make_unique<juce::DynamicObject>();
        o->setProperty ("integratedLufs", m.integratedLufs);
        o->setProperty ("loudnessRangeLu", m.loudnessRangeLu);
        o->setProperty ("maxTruePeakDbtp", m.maxTruePeakDb);
        if (reference)
            o->setProperty ("referenceTruePeakDbtp", m.referenceTruePeakDb);
        return juce::var (o.release());
    }

    void addAlbumTrack (juce::DynamicObject& root, const MasterReport& r)
    {
        root.setProperty ("albumLoudness", object ({ { "integratedLufs", r.albumLufs }, { "tracks", r.albumTracks } }));
        auto place = object (
            { { "targetLufs", r.trackTargetLufs }, { "differenceShrankLu", r.differenceShrankLu }, { "held", r.heldNote.isNotEmpty() } });
        if (r.heldNote.isNotEmpty())
            place.getDynamicObject()->setProperty ("heldNote", r.heldNote);
        root.setProperty ("albumTrack", place);
    }
} // namespace

juce::var reportToJson (const MasterReport& r)
{
    auto root = std::make_unique<juce::DynamicObject>();
    root->setProperty ("input", r.inputName);
    root->setProperty ("output", r.outputFile.getFullPathName());
    root->setProperty ("sampleRate", r.sampleRate);
    root->setProperty ("outputSampleRate", r.outputSampleRate);
    root->setProperty ("outputFormat", r.outputFormat);
    root->setProperty ("channels", r.numChannels);
    root->setProperty ("durationSeconds", r.durationSeconds);
    root->setProperty ("analysis", analysisJson (r));
    if (r.referenceRequested)
        root->setProperty ("reference", referenceJson (r));
    addLoudnessAndCeiling (*root, r);
    root->setProperty ("inputLoudness", loudnessFiguresJson (r.input, false));
    root->setProperty ("outputLoudness", loudnessFiguresJson (r.output, true));
    if (r.album)
        addAlbumTrack (*root, r);
    root->setProperty ("maxGainReduction",
                       object ({ { "compressorDb", asReported (r.render.maxCompressorReductionDb) },
                                 { "limiterDb", asReported (r.render.maxLimiterReductionDb) },
                                 { "deesserDb", asReported (r.render.maxDeesserReductionDb) } }));
    root->setProperty ("latencySamples", r.render.latencySamples);
    return juce::var (root.release());
}

juce::String formatJson (const MasterReport& report)
{
    return toJsonText (reportToJson (report));
}

juce::String formatAlbumJson (const std::vector<MasterReport>& tracks)
{
    juce::Array<juce::var> list, held;
    for (const auto& t : tracks)
    {
        list.add (reportToJson (t));
        if (t.heldNote.isNotEmpty())
            held.add (object ({ { "input", t.inputName }, { "differenceShrankLu", t.differenceShrankLu }, { "reason", t.heldNote } }));
    }
    const auto& first = tracks.front();
    auto album = object ({ { "integratedLufs", first.albumLufs },
                           { "targetLufs", asReported (first.target) },
                           { "loudnessReached", first.loudnessReached },
                           { "differencesKept", first.largestDifferenceChangeLu <= offline::AlbumDifferences::kept },
                           { "largestDifferenceChangeLu", first.largestDifferenceChangeLu },
                           { "heldTracks", held },
                           { "stateCalibrationLufs", asReported (first.calibration) },
                           { "tracks", (int) tracks.size() } });
    if (! first.loudnessReached)
        album.getDynamicObject()->setProperty ("loudnessNote", first.loudnessNote);
    return toJsonText (object ({ { "album", album }, { "tracks", list } }));
}

juce::String formatAlbumSummary (const std::vector<MasterReport>& tracks)
{
    const auto& first = tracks.front();
    juce::StringArray lines;
    lines.add ("Quorvel album master of " + juce::String ((int) tracks.size()) + " tracks");
    addAnalysisLines (lines, first);
    lines.add (loudnessLine (first));

    float lowest = first.calibration, highest = first.calibration;
    for (const auto& t : tracks)
    {
        lowest = std::min (lowest, t.calibration);
        highest = std::max (highest, t.calibration);
    }
    const auto calibrations = number (lowest, 2) == number (highest, 2) ? number (lowest, 2) + " LUFS for every track"
                                                                        : "per track, " + number (lowest, 2) + " to " + number (highest, 2) + " LUFS";
    lines.add ("Calibration:        " + calibrations + " (section " + number (first.sectionCalibration, 1) + " LUFS; target "
               + number (first.target, 1) + " LUFS, ceiling " + number (first.ceiling, 1) + " dBTP)");
    lines.add ("Album loudness:     " + lufs (first.albumLufs) + " (all tracks as one programme)");

    // Which track could not keep its difference to the others, by how much, and why.
    juce::StringArray differences;
    for (const auto& t : tracks)
        if (t.heldNote.isNotEmpty())
            differences.add (t.inputName + ": " + differenceShrank (t.differenceShrankLu) + "; " + t.heldNote);
    if (first.comparedTracks < 2)
        differences.insert (0, "not measured: fewer than two tracks have gated loudness");
    else if (first.largestDifferenceChangeLu <= offline::AlbumDifferences::kept)
        differences.insert (
            0, "kept: every pair of tracks within " + number (first.largestDifferenceChangeLu, 2) + " LU of its difference in the input");
    else if (differences.isEmpty())
        differences.add ("not kept: " + first.largestDifferencePair + " moved " + number (first.largestDifferenceChangeLu, 2)
                         + " LU against each other");
    for (int i = 0; i < differences.size(); ++i)
        lines.add ((i == 0 ? "Track differences:  " : "                    ") + differences[i]);

    std::vector<BatchEntry> entries;
    for (const auto& t : tracks)
        entries.push_back ({ t.inputName, t, {} });
    lines.add (formatBatchTable (entries));
    return lines.joinIntoString ("\n");
}

juce::String formatBatchTable (const std::vector<BatchEntry>& entries)
{
    int width = 5;
    for (const auto& e : entries)
        width = std::max (width, e.inputName.length() + 2);

    juce::StringArray lines;
    lines.add (juce::String ("Input").paddedRight (' ', width) + "Result     Loudness      True peak   Passes  Note");
    int failed = 0;
    for (const auto& e : entries)
    {
        auto line = e.inputName.paddedRight (' ', width);
        if (! e.report.has_value())
        {
            ++failed;
            lines.add (line + "FAILED     " + e.error);
            continue;
        }
        const auto& r = *e.report;
        juce::StringArray notes;
        if (r.heldNote.isNotEmpty())
            notes.add (differenceShrank (r.differenceShrankLu) + ": " + r.heldNote);
        if (r.verdict().kind() != offline::MasterVerdict::Kind::onTarget)
            notes.add (r.verdict().words());
        if (notes.isEmpty())
            notes.add (r.outputFile.getFileName());
        if (r.album)
            notes.insert (0, "calibration " + number (r.calibration, 2) + " LUFS");
        line << (! r.ceilingHeld         ? "OVER CEIL. "
                     : r.loudnessReached ? "mastered   "
                                         : "off target ")
             << (lufs (r.output.integratedLufs)).paddedRight (' ', 14) << (number (r.output.worstTruePeakDb(), 2) + " dBTP").paddedRight (' ', 12)
             << juce::String ((int) r.passes.size()).paddedRight (' ', 8) << notes.joinIntoString ("; ");
        lines.add (line.trimEnd());
    }
    lines.add (juce::String ((int) entries.size() - failed) + " mastered, " + juce::String (failed) + " failed");
    return lines.joinIntoString ("\n");
}

int exitStatusFor (const std::vector<BatchEntry>& entries)
{
    int status = exitMastered;
    for (const auto& e : entries)
    {
        if (! e.report.has_value())
            return exitFailed;
        if (! e.report->ceilingHeld)
            status = exitOverCeiling;
    }
    return status;
}

juce::String formatBatchJson (const std::vector<BatchEntry>& entries)
{
    juce::Array<juce::var> masters, failures;
    for (const auto& e : entries)
    {
        if (e.report.has_value())
            masters.add (reportToJson (*e.report));
        else
            failures.add (object ({ { "input", e.inputName }, { "error", e.error } }));
    }
    return toJsonText (object ({ { "masters", masters }, { "failed", failures } }));
}
} // namespace quorvel::tools

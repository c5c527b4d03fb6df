#include "master/MasterOptions.h"

#include "shell/ParameterIds.h"

#include <cmath>

namespace quorvel::tools
{
namespace
{
    bool parseNumber (const juce::String& text, float& value)
    {
        const auto trimmed = text.trim();
        if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789+-.eE"))
            return false;
        value = trimmed.getFloatValue();
        return std::isfinite (value);
    }

    juce::String formatRange (float minimum, float maximum)
    {
        const auto f = [] (float v) { return juce::String (v, 1).trimCharactersAtEnd ("0").trimCharactersAtEnd ("."); };
        return f (minimum) + " and " + f (maximum);
    }

    // Turns "ID=VALUE" into a validated setting. The choice takes its index or its name; the
    // switches take on/off, true/false or 1/0.
    bool parseSetting (const juce::String& id, const juce::String& valueText, std::pair<juce::String, float>& out, juce::String& error)
    {
        float value = 0.0f;

        if (const auto* definition = findFloatParameterDefinition (id.toRawUTF8()))
        {
            if (! parseNumber (valueText, value))
            {
                error = "'" + valueText + "' is not a number for " + id;
                return false;
            }
            if (value < definition->minimum || value > definition->maximum)
            {
                error = id + " must be between " + formatRange (definition->minimum, definition->maximum) + " " + definition->unit + " (got "
                    + valueText.trim() + ")";
                return false;
            }
            out = { id, value };
            return true;
        }

        if (id == ParamIds::style)
        {
            for (int i = 0; i < (int) styleChoices.size(); ++i)
                if (valueText.trim().equalsIgnoreCase (styleChoices[(size_t) i]) || valueText.trim() == juce::String (i))
                {
                    out = { id, (float) i };
                    return true;
                }
            error = "style must be warm, balanced or open (or 0 to 2), got '" + valueText + "'";
            return false;
        }

        if (id == ParamIds::match || id == ParamIds::bypass)
        {
            const auto v = valueText.trim().toLowerCase();
            if (v == "on" || v == "true" || v == "1")
                out = { id, 1.0f };
            else if (v == "off" || v == "false" || v == "0")
                out = { id, 0.0f };
            else
            {
                error = id + " must be on or off, got '" + valueText + "'";
                return false;
            }
            return true;
        }

        error = "unknown parameter '" + id + "'";
        return false;
    }

    // The settings an option names, checked against the parameter's range.
    bool setting (OptionParse& parse, const char* id, const juce::String& text);
} // namespace

/** The state of one command line's parsing that its options write into. */
struct OptionParse
{
    MasterOptions& options;
    juce::String& error;
    const juce::String& argument;                          // the option as given ("-o" or "--output")
    std::optional<offline::DeliveryFormat::Dither> dither; // the dither options seen so far
};

namespace
{
    bool setting (OptionParse& parse, const char* id, const juce::String& text)
    {
        std::pair<juce::String, float> parsed;
        if (! parseSetting (id, text, parsed, parse.error))
            return false;
        parse.options.settings.push_back (parsed);
        return true;
    }

    bool chooseDither (OptionParse& parse, offline::DeliveryFormat::Dither choice)
    {
        using Dither = offline::DeliveryFormat::Dither;
        if (parse.dither.has_value() && (*parse.dither == Dither::none) != (choice == Dither::none))
        {
            parse.error = parse.argument + " contradicts an earlier dither option";
            return false;
        }
        if (! parse.dither.has_value() || choice == Dither::shaped)
            parse.dither = choice;
        return true;
    }

    juce::File inWorkingFolder (const juce::String& name)
    {
        return juce::File::getCurrentWorkingDirectory().getChildFile (name);
    }

    bool takeJobs (OptionParse& p, const juce::String& value)
    {
        const auto v = value.trim();
        if (! v.containsOnly ("0123456789") || v.isEmpty() || v.getIntValue() < 1 || v.length() > 4)
        {
            p.error = p.argument + " needs a number of jobs (1 or more), got '" + value + "'";
            return false;
        }
        p.options.jobs = v.getIntValue();
        return true;
    }

    bool takeLoudness (OptionParse& p, const juce::String& value)
    {
        if (value == "integrated")
            p.options.loudness = offline::LoudnessMode::integrated;
        else if (value == "section")
            p.options.loudness = offline::LoudnessMode::section;
        else
        {
            p.error = "--loudness must be integrated or section, got '" + value + "'";
            return false;
        }
        return true;
    }

    bool takeBits (OptionParse& p, const juce::String& value)
    {
        using Samples = offline::DeliveryFormat::Samples;
        const auto v = value.trim();
        if (v == "16")
            p.options.delivery.samples = Samples::int16;
        else if (v == "24")
            p.options.delivery.samples = Samples::int24;
        else if (v == "32")
            p.options.delivery.samples = Samples::float32;
        else
        {
            p.error = "--bits must be 16, 24 or 32 (float), got '" + value + "'";
            return false;
        }
        return true;
    }

    bool takeRate (OptionParse& p, const juce::String& value)
    {
        const auto v = value.trim();
        if (! v.containsOnly ("0123456789") || ! offline::DeliveryFormat::isDeliveryRate (v.getDoubleValue()))
        {
            p.error = "--rate must be 44100, 48000, 88200 or 96000, got '" + value + "'";
            return false;
        }
        p.options.delivery.sampleRate = v.getDoubleValue();
        return true;
    }

    bool takeDitherSeed (OptionParse& p, const juce::String& value)
    {
        const auto v = value.trim();
        if (v.isEmpty() || ! v.containsOnly ("0123456789") || v.length() > 9)
        {
            p.error = "--dither-seed needs a whole number (0 to 999999999), got '" + value + "'";
            return false;
        }
        p.options.delivery.ditherSeed = (std::uint32_t) v.getLargeIntValue();
        return true;
    }

    bool takeAnalysisStart (OptionParse& p, const juce::String& value)
    {
        float seconds = 0.0f;
        if (! parseNumber (value, seconds) || seconds < 0.0f)
        {
            p.error = "--analyze-at needs a time in seconds, got '" + value + "'";
            return false;
        }
        p.options.analyseAt = seconds;
        return true;
    }

    bool takeSetting (OptionParse& p, const juce::String& value)
    {
        if (! value.containsChar ('='))
        {
            p.error = "--set needs ID=VALUE, got '" + value + "'";
            return false;
        }
        return setting (p, value.upToFirstOccurrenceOf ("=", false, false).trim().toRawUTF8(), value.fromFirstOccurrenceOf ("=", false, false));
    }

    // 16-bit masters are dithered unless told otherwise: rounding alone leaves distortion in quiet
    // passages and fades. Float files hold every value as it is.
    bool settleDither (MasterOptions& options, const std::optional<offline::DeliveryFormat::Dither>& chosen, juce::String& error)
    {
        using Dither = offline::DeliveryFormat::Dither;
        if (options.delivery.isFloat())
        {
            if (chosen.has_value() && *chosen != Dither::none)
            {
                error = "dither needs a 16- or 24-bit output (--bits 16 or 24)";
                return false;
            }
            return true;
        }
        options.delivery.dither = chosen.value_or (options.delivery.samples == offline::DeliveryFormat::Samples::int16 ? Dither::flat : Dither::none);
        return true;
    }

    // What several inputs rule out, and the output options that exclude each other.
    bool checkInputsAndOutputs (const MasterOptions& options, juce::String& error)
    {
        if (options.inputs.size() > 1)
        {
            const auto single = [&] (bool given, const char* what)
            {
                if (given)
                    error = juce::String (what) + " needs a single input" + (options.album ? "" : " (or --album)");
                return given;
            };
            if (options.output != juce::File())
            {
                error = "-o names one output; with several inputs use --out-dir";
                return false;
            }
            if (single (options.plotPng != juce::File(), "--plot") || single (options.analyseAt.has_value(), "--analyze-at"))
                return false;
            if (! options.album && single (options.stateOut != juce::File(), "--save-state"))
                return false;
        }
        if (options.reference != juce::File() && ! options.analyse)
        {
            error = "--reference moves what the analysis proposes: not with --no-analysis";
            return false;
        }
        if (options.outDir != juce::File() && options.output != juce::File())
        {
            error = "give either -o or --out-dir";
            return false;
        }
        return true;
    }

    using Dither = offline::DeliveryFormat::Dither;
    using P = OptionParse;
    using V = const juce::String&;

    // Every option: how --help shows it and what it does. --help lists them in this order.
    const std::vector<CommandLineOption> table {
        { "-o", "--output", "FILE",
          "where to write the master (one input; default: INPUT-master.wav; the\n"
          "extension picks the format: .wav, .aif/.aiff or .flac; 24-bit unless\n"
          "--bits says otherwise)",
          [] (P& p, V v)
          {
              p.options.output = inWorkingFolder (v);
              return true;
          } },
        { nullptr, "--out-dir", "DIR", "write the masters (INPUT-master.wav) into DIR instead of beside the inputs",
          [] (P& p, V v)
          {
              p.options.outDir = inWorkingFolder (v);
              return true;
          } },
        { nullptr, "--album", nullptr,
          "master the inputs as one record: one analysis (the loudest 20 s of the\n"
          "album), the same settings for every track, the album's loudness (all\n"
          "tracks as one programme) on the target, and a calibration for each\n"
          "track that keeps its loudness difference to the others within 0.5 LU;\n"
          "a track the ceiling holds back is named, with how much its difference\n"
          "shrank (the album's target comes first: the others move together)",
          [] (P& p, V)
          {
              p.options.album = true;
              return true;
          } },
        { "-j", "--jobs", "N", "files or album tracks mastered side by side (default: one per core)", takeJobs },
        { nullptr, "--loudness", "MODE",
          "integrated (default): the whole master's integrated loudness on the\n"
          "target, found in a few render passes; section: the plug-in's own\n"
          "calibration from the analysed 20 s, as in a host",
          takeLoudness },
        { nullptr, "--bits", "N", "16, 24 (default) or 32 (32-bit floating-point WAV; --float says the same)", takeBits },
        { nullptr, "--float", nullptr, nullptr,
          [] (P& p, V)
          {
              p.options.delivery.samples = offline::DeliveryFormat::Samples::float32;
              return true;
          } },
        { nullptr, "--rate", "HZ",
          "convert the master to 44100, 48000, 88200 or 96000 Hz (default: the\n"
          "input's rate); high-quality conversion, the true peak held after it",
          takeRate },
        { nullptr, "--dither", nullptr,
          "triangular (TPDF) dither before the reduction to 16 or 24 bits (16-bit\n"
          "masters are dithered unless --no-dither)",
          [] (P& p, V) { return chooseDither (p, Dither::flat); } },
        { nullptr, "--noise-shaping", nullptr,
          "dither with its noise moved away from 2-5 kHz (shaped for 44.1 and\n"
          "48 kHz; louder noise near the top of the band)",
          [] (P& p, V) { return chooseDither (p, Dither::shaped); } },
        { nullptr, "--no-dither", nullptr, "round to the nearest step without dither", [] (P& p, V) { return chooseDither (p, Dither::none); } },
        { nullptr, "--dither-seed", "N",
          "start the dither's random numbers from N (default 1): the same input,\n"
          "settings and seed always give the same file",
          takeDitherSeed },
        { nullptr, "--force", nullptr, "replace an existing output file",
          [] (P& p, V)
          {
              p.options.force = true;
              return true;
          } },
        { nullptr, "--no-analysis", nullptr, "skip the analysis and master with the given settings",
          [] (P& p, V)
          {
              p.options.analyse = false;
              return true;
          } },
        { nullptr, "--analyze-at", "SEC", "analyse the 20 seconds starting at SEC (default: the loudest 20 s)", takeAnalysisStart },
        { nullptr, "--reference", "FILE",
          "master toward a finished record (any format, rate, mono or stereo, at\n"
          "least 10 s): the tone, dynamics, width and the target (unless --target\n"
          "is given) moved toward its loudest 20 s and its loudness",
          [] (P& p, V v)
          {
              p.options.reference = inWorkingFolder (v);
              return true;
          } },
        { nullptr, "--target", "LUFS", "target loudness (-20 to -6)", [] (P& p, V v) { return setting (p, ParamIds::target, v); } },
        { nullptr, "--ceiling", "DBTP", "output ceiling (-6 to 0)", [] (P& p, V v) { return setting (p, ParamIds::ceiling, v); } },
        { nullptr, "--character", "NAME", "warm, balanced or open", [] (P& p, V v) { return setting (p, ParamIds::style, v); } },
        { nullptr, "--set", "ID=VALUE",
          "set any parameter: input amount dynamics width target ceiling bass\n"
          "mids treble presence deess highpass style match bypass",
          takeSetting },
        { nullptr, "--state", "FILE", "start from a saved plug-in state",
          [] (P& p, V v)
          {
              p.options.stateIn = inWorkingFolder (v);
              return true;
          } },
        { nullptr, "--save-state", "FILE",
          "write the plug-in state that plays the master (loadable in the plug-in);\n"
          "for an album, the shared settings with the first track's calibration\n"
          "(every track's calibration is in the summary's table and the report)",
          [] (P& p, V v)
          {
              p.options.stateOut = inWorkingFolder (v);
              return true;
          } },
        { nullptr, "--report", "FILE.json", "write the summary as JSON",
          [] (P& p, V v)
          {
              p.options.reportJson = inWorkingFolder (v);
              return true;
          } },
        { nullptr, "--plot", "FILE.png", "draw the input and output spectra and loudness over time",
          [] (P& p, V v)
          {
              p.options.plotPng = inWorkingFolder (v);
              return true;
          } },
        { "-q", "--quiet", nullptr, "no progress on stderr",
          [] (P& p, V)
          {
              p.options.quiet = true;
              return true;
          } },
        { "-h", "--help", nullptr, "this text",
          [] (P& p, V)
          {
              p.options.help = true;
              return true;
          } },
        { nullptr, "--version", nullptr, "the version, and nothing else",
          [] (P& p, V)
          {
              p.options.version = true;
              return true;
          } },
    };

    const CommandLineOption* findOption (const juce::String& argument)
    {
        for (const auto& o : table)
            if (argument == o.longName || (o.shortName != nullptr && argument == o.shortName))
                return &o;
        return nullptr;
    }
} // namespace

const std::vector<CommandLineOption>& commandLineOptions()
{
    return table;
}

std::optional<MasterOptions> parseMasterOptions (const juce::StringArray& args, juce::String& error)
{
    MasterOptions options;
    std::optional<offline::DeliveryFormat::Dither> dither;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        const auto* option = findOption (arg);
        if (option == nullptr)
        {
            if (arg.startsWith ("-") && arg != "-")
            {
                error = "unknown option '" + arg + "' (see --help)";
                return {};
            }
            options.inputs.add (inWorkingFolder (arg));
            continue;
        }

        juce::String value;
        if (option->valueName != nullptr)
        {
            if (i + 1 >= args.size())
            {
                error = arg + " needs a value";
                return {};
            }
            value = args[++i];
        }
        OptionParse parse { options, error, arg, dither };
        if (! option->apply (parse, value))
            return {};
        dither = parse.dither;
    }

    if (! settleDither (options, dither, error) || ! checkInputsAndOutputs (options, error))
        return {};
    if (options.jobs == 0)
        options.jobs = juce::jmax (1, juce::SystemStats::getNumCpus());
    return options;
}

juce::File outputFor (const MasterOptions& options, const juce::File& input)
{
    if (options.output != juce::File())
        return options.output;

    const auto name = input == juce::File() ? juce::String ("quorvel-demo-master.wav") : input.getFileNameWithoutExtension() + "-master.wav";
    if (options.outDir != juce::File())
        return options.outDir.getChildFile (name);
    if (input == juce::File())
        return juce::File::getCurrentWorkingDirectory().getChildFile (name);
    return input.getSiblingFile (name);
}

juce::String masterUsage()
{
    // The options' column is 26 characters wide; their help continues under their first line.
    constexpr int column = 26;
    juce::String text (R"(Usage: quorvel-master [INPUT...] [-o OUTPUT | --out-dir DIR] [options]

Masters WAV, AIFF, FLAC, Ogg Vorbis or MP3 files (mono or stereo) with Quorvel's processor,
exactly as the plug-in does in a host, so that the written master's integrated loudness is on
the target and its true peak under the ceiling. Without INPUT it masters a built-in one-minute
demo mix. Several inputs are mastered each on its own, side by side, with a table at the end.

)");
    for (const auto& o : table)
    {
        if (o.help == nullptr)
            continue;
        auto name = juce::String ("  ") + (o.shortName != nullptr ? juce::String (o.shortName) + ", " : juce::String ("    ")) + o.longName;
        if (o.valueName != nullptr)
            name << " " << o.valueName;
        text << name.paddedRight (' ', column - 1) << " ";
        text << juce::String (o.help).replace ("\n", "\n" + juce::String::repeatedString (" ", column)) << "\n";
    }
    return text + R"(
Exit status:
  0  every master written; a loudness target that could not be reached is said in the summary
     and the report, with the reason
  1  a file could not be mastered (in a batch the others are still written)
  2  the command line is wrong
  3  every master written, but a true peak is over the ceiling (the master that came closest is
     written; the summary, the report and the table say by how much)
)";
}
} // namespace quorvel::tools

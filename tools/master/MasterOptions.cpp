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
    bool parseSetting (const juce::String& id, const juce::String& valueText, std::pair<juce::String, float>& out,
                       juce::String& error)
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
                error = id + " must be between " + formatRange (definition->minimum, definition->maximum) + " " + definition->unit
                        + " (got " + valueText.trim() + ")";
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
} // namespace

std::optional<MasterOptions> parseMasterOptions (const juce::StringArray& args, juce::String& error)
{
    MasterOptions options;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    std::optional<offline::DeliveryFormat::Dither> ditherChoice;
    const auto chooseDither = [&] (offline::DeliveryFormat::Dither choice, const juce::String& arg)
    {
        if (ditherChoice.has_value() && (*ditherChoice == offline::DeliveryFormat::Dither::none) != (choice == offline::DeliveryFormat::Dither::none))
        {
            error = arg + " contradicts an earlier dither option";
            return false;
        }
        if (! ditherChoice.has_value() || choice == offline::DeliveryFormat::Dither::shaped)
            ditherChoice = choice;
        return true;
    };

    for (int i = 0; i < args.size(); ++i)
    {
        const auto arg = args[i];
        const auto needsValue = [&] (juce::String& value) -> bool
        {
            if (i + 1 >= args.size())
            {
                error = arg + " needs a value";
                return false;
            }
            value = args[++i];
            return true;
        };
        const auto setting = [&] (const char* id, const juce::String& text) -> bool
        {
            std::pair<juce::String, float> parsed;
            if (! parseSetting (id, text, parsed, error))
                return false;
            options.settings.push_back (parsed);
            return true;
        };

        juce::String value;

        if (arg == "-h" || arg == "--help")
            options.help = true;
        else if (arg == "--version")
            options.version = true;
        else if (arg == "-o" || arg == "--output")
        {
            if (! needsValue (value)) return {};
            options.output = cwd.getChildFile (value);
        }
        else if (arg == "--out-dir")
        {
            if (! needsValue (value)) return {};
            options.outDir = cwd.getChildFile (value);
        }
        else if (arg == "-j" || arg == "--jobs")
        {
            if (! needsValue (value)) return {};
            if (! value.trim().containsOnly ("0123456789") || value.trim().getIntValue() < 1 || value.trim().length() > 4)
            {
                error = arg + " needs a number of jobs (1 or more), got '" + value + "'";
                return {};
            }
            options.jobs = value.trim().getIntValue();
        }
        else if (arg == "--album")
            options.album = true;
        else if (arg == "--loudness")
        {
            if (! needsValue (value)) return {};
            if (value == "integrated")
                options.loudness = offline::LoudnessMode::integrated;
            else if (value == "section")
                options.loudness = offline::LoudnessMode::section;
            else
            {
                error = "--loudness must be integrated or section, got '" + value + "'";
                return {};
            }
        }
        else if (arg == "--no-analysis")
            options.analyse = false;
        else if (arg == "--analyze-at")
        {
            if (! needsValue (value)) return {};
            float seconds = 0.0f;
            if (! parseNumber (value, seconds) || seconds < 0.0f)
            {
                error = "--analyze-at needs a time in seconds, got '" + value + "'";
                return {};
            }
            options.analyseAt = seconds;
        }
        else if (arg == "--target")
        {
            if (! needsValue (value) || ! setting (ParamIds::target, value)) return {};
        }
        else if (arg == "--ceiling")
        {
            if (! needsValue (value) || ! setting (ParamIds::ceiling, value)) return {};
        }
        else if (arg == "--character")
        {
            if (! needsValue (value) || ! setting (ParamIds::style, value)) return {};
        }
        else if (arg == "--set")
        {
            if (! needsValue (value)) return {};
            if (! value.containsChar ('='))
            {
                error = "--set needs ID=VALUE, got '" + value + "'";
                return {};
            }
            if (! setting (value.upToFirstOccurrenceOf ("=", false, false).trim().toRawUTF8(),
                           value.fromFirstOccurrenceOf ("=", false, false)))
                return {};
        }
        else if (arg == "--state")
        {
            if (! needsValue (value)) return {};
            options.stateIn = cwd.getChildFile (value);
        }
        else if (arg == "--save-state")
        {
            if (! needsValue (value)) return {};
            options.stateOut = cwd.getChildFile (value);
        }
        else if (arg == "--report")
        {
            if (! needsValue (value)) return {};
            options.reportJson = cwd.getChildFile (value);
        }
        else if (arg == "--plot")
        {
            if (! needsValue (value)) return {};
            options.plotPng = cwd.getChildFile (value);
        }
        else if (arg == "--float")
            options.delivery.samples = offline::DeliveryFormat::Samples::float32;
        else if (arg == "--bits")
        {
            if (! needsValue (value)) return {};
            const auto v = value.trim();
            if (v == "16")
                options.delivery.samples = offline::DeliveryFormat::Samples::int16;
            else if (v == "24")
                options.delivery.samples = offline::DeliveryFormat::Samples::int24;
            else if (v == "32")
                options.delivery.samples = offline::DeliveryFormat::Samples::float32;
            else
            {
                error = "--bits must be 16, 24 or 32 (float), got '" + value + "'";
                return {};
            }
        }
        else if (arg == "--rate")
        {
            if (! needsValue (value)) return {};
            const auto v = value.trim();
            if (! v.containsOnly ("0123456789") || ! offline::DeliveryFormat::isDeliveryRate (v.getDoubleValue()))
            {
                error = "--rate must be 44100, 48000, 88200 or 96000, got '" + value + "'";
                return {};
            }
            options.delivery.sampleRate = v.getDoubleValue();
        }
        else if (arg == "--dither")
        {
            if (! chooseDither (offline::DeliveryFormat::Dither::flat, arg)) return {};
        }
        else if (arg == "--noise-shaping")
        {
            if (! chooseDither (offline::DeliveryFormat::Dither::shaped, arg)) return {};
        }
        else if (arg == "--no-dither")
        {
            if (! chooseDither (offline::DeliveryFormat::Dither::none, arg)) return {};
        }
        else if (arg == "--dither-seed")
        {
            if (! needsValue (value)) return {};
            const auto v = value.trim();
            if (v.isEmpty() || ! v.containsOnly ("0123456789") || v.length() > 9)
            {
                error = "--dither-seed needs a whole number (0 to 999999999), got '" + value + "'";
                return {};
            }
            options.delivery.ditherSeed = (std::uint32_t) v.getLargeIntValue();
        }
        else if (arg == "--force")
            options.force = true;
        else if (arg == "-q" || arg == "--quiet")
            options.quiet = true;
        else if (arg.startsWith ("-") && arg != "-")
        {
            error = "unknown option '" + arg + "' (see --help)";
            return {};
        }
        else
            options.inputs.add (cwd.getChildFile (arg));
    }

    // 16-bit masters are dithered unless told otherwise: rounding alone leaves distortion in quiet
    // passages and fades. Float files hold every value as it is.
    if (options.delivery.isFloat())
    {
        if (ditherChoice.has_value() && *ditherChoice != offline::DeliveryFormat::Dither::none)
        {
            error = "dither needs a 16- or 24-bit output (--bits 16 or 24)";
            return {};
        }
    }
    else
        options.delivery.dither = ditherChoice.value_or (options.delivery.samples == offline::DeliveryFormat::Samples::int16 ? offline::DeliveryFormat::Dither::flat
                                                                                                                   : offline::DeliveryFormat::Dither::none);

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
            return {};
        }
        if (single (options.plotPng != juce::File(), "--plot") || single (options.analyseAt.has_value(), "--analyze-at"))
            return {};
        if (! options.album && single (options.stateOut != juce::File(), "--save-state"))
            return {};
    }
    if (options.outDir != juce::File() && options.output != juce::File())
    {
        error = "give either -o or --out-dir";
        return {};
    }
    if (options.jobs == 0)
        options.jobs = juce::jmax (1, juce::SystemStats::getNumCpus());

    return options;
}

juce::File outputFor (const MasterOptions& options, const juce::File& input)
{
    if (options.output != juce::File())
        return options.output;

    const auto name = input == juce::File() ? juce::String ("quorvel-demo-master.wav")
                                            : input.getFileNameWithoutExtension() + "-master.wav";
    if (options.outDir != juce::File())
        return options.outDir.getChildFile (name);
    if (input == juce::File())
        return juce::File::getCurrentWorkingDirectory().getChildFile (name);
    return input.getSiblingFile (name);
}

juce::String masterUsage()
{
    return R"(Usage: quorvel-master [INPUT...] [-o OUTPUT | --out-dir DIR] [options]

Masters WAV, AIFF, FLAC, Ogg Vorbis or MP3 files (mono or stereo) with Quorvel's processor,
exactly as the plug-in does in a host, so that the written master's integrated loudness is on
the target and its true peak under the ceiling. Without INPUT it masters a built-in one-minute
demo mix. Several inputs are mastered each on its own, side by side, with a table at the end.

  -o, --output FILE       where to write the master (one input; default: INPUT-master.wav; the
                          extension picks the format: .wav, .aif/.aiff or .flac; 24-bit unless
                          --bits says otherwise)
      --out-dir DIR       write the masters (INPUT-master.wav) into DIR instead of beside the inputs
      --album             master the inputs as one record: one analysis (the loudest 20 s of the
                          album), the same settings for every track, the album's loudness (all
                          tracks as one programme) on the target, and a calibration for each
                          track that keeps its loudness difference to the others within 0.5 LU;
                          a track the ceiling holds back is named, with how much its difference
                          shrank (the album's target comes first: the others move together)
  -j, --jobs N            files or album tracks mastered side by side (default: one per core)
      --loudness MODE     integrated (default): the whole master's integrated loudness on the
                          target, found in a few render passes; section: the plug-in's own
                          calibration from the analysed 20 s, as in a host
      --bits N            16, 24 (default) or 32 (32-bit floating-point WAV; --float says the same)
      --rate HZ           convert the master to 44100, 48000, 88200 or 96000 Hz (default: the
                          input's rate); high-quality conversion, the true peak held after it
      --dither            triangular (TPDF) dither before the reduction to 16 or 24 bits (16-bit
                          masters are dithered unless --no-dither)
      --noise-shaping     dither with its noise moved away from 2-5 kHz (shaped for 44.1 and
                          48 kHz; louder noise near the top of the band)
      --no-dither         round to the nearest step without dither
      --dither-seed N     start the dither's random numbers from N (default 1): the same input,
                          settings and seed always give the same file
      --force             replace an existing output file
      --no-analysis       skip the analysis and master with the given settings
      --analyze-at SEC    analyse the 20 seconds starting at SEC (default: the loudest 20 s)
      --target LUFS       target loudness (-20 to -6)
      --ceiling DBTP      output ceiling (-6 to 0)
      --character NAME    warm, balanced or open
      --set ID=VALUE      set any parameter: input amount dynamics width target ceiling bass
                          mids treble presence deess highpass style match bypass
      --state FILE        start from a saved plug-in state
      --save-state FILE   write the plug-in state that plays the master (loadable in the plug-in);
                          for an album, the shared settings with the first track's calibration
                          (every track's calibration is in the summary's table and the report)
      --report FILE.json  write the summary as JSON
      --plot FILE.png     draw the input and output spectra and loudness over time
  -q, --quiet             no progress on stderr
  -h, --help              this text
      --version           the version, and nothing else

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

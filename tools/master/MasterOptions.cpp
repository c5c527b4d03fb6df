#include "MasterOptions.h"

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

        if (const auto* spec = findFloatParameterSpec (id.toRawUTF8()))
        {
            if (! parseNumber (valueText, value))
            {
                error = "'" + valueText + "' is not a number for " + id;
                return false;
            }
            if (value < spec->minimum || value > spec->maximum)
            {
                error = id + " must be between " + formatRange (spec->minimum, spec->maximum) + " " + spec->unit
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
        else if (arg == "-o" || arg == "--output")
        {
            if (! needsValue (value)) return {};
            options.output = cwd.getChildFile (value);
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
            options.floatOutput = true;
        else if (arg == "--force")
            options.force = true;
        else if (arg == "-q" || arg == "--quiet")
            options.quiet = true;
        else if (arg.startsWith ("-") && arg != "-")
        {
            error = "unknown option '" + arg + "' (see --help)";
            return {};
        }
        else if (options.input == juce::File())
            options.input = cwd.getChildFile (arg);
        else
        {
            error = "more than one input file given ('" + arg + "')";
            return {};
        }
    }

    if (options.output == juce::File())
        options.output = defaultOutputFor (options);

    return options;
}

juce::File defaultOutputFor (const MasterOptions& options)
{
    if (options.input == juce::File())
        return juce::File::getCurrentWorkingDirectory().getChildFile ("quorvel-demo-master.wav");

    return options.input.getSiblingFile (options.input.getFileNameWithoutExtension() + "-master.wav");
}

juce::String masterUsage()
{
    return R"(Usage: quorvel-master [INPUT] [-o OUTPUT] [options]

Masters a WAV, AIFF or FLAC file (mono or stereo) with Quorvel's processor, exactly as the
plug-in does in a host. Without INPUT it masters a built-in one-minute demo mix.

  -o, --output FILE       where to write the master (default: INPUT-master.wav; the extension
                          picks the format: .wav, .aif/.aiff or .flac; 24-bit unless --float)
      --float             write 32-bit floating-point WAV
      --force             replace an existing output file
      --no-analysis       skip the analysis and master with the given settings
      --analyze-at SEC    analyse the 20 seconds starting at SEC (default: the loudest 20 s)
      --target LUFS       target loudness (-20 to -6)
      --ceiling DBTP      output ceiling (-6 to 0)
      --character NAME    warm, balanced or open
      --set ID=VALUE      set any parameter: input amount dynamics width target ceiling bass
                          mids treble presence deess highpass style match bypass
      --state FILE        start from a saved plug-in state
      --save-state FILE   write the plug-in state after the analysis (loadable in the plug-in)
      --report FILE.json  write the summary as JSON
      --plot FILE.png     draw the input and output spectra and loudness over time
  -q, --quiet             no progress on stderr
  -h, --help              this text
)";
}
} // namespace quorvel::tools

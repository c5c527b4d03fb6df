#pragma once

#include "offline/DeliveryFormat.h"
#include "offline/LoudnessPasses.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

namespace quorvel::tools
{
/** What the user asked quorvel-master to do, as parsed from its command line. */
struct MasterOptions
{
    juce::Array<juce::File> inputs; // none: master the built-in demo mix
    juce::File output;              // one input only; empty: beside the input (or in --out-dir)
    juce::File outDir;              // where masters go instead of beside their inputs
    int jobs = 0;                   // files (or album tracks) mastered side by side; 0: one per core
    bool album = false;             // the inputs are one record: one analysis, one calibration
    offline::LoudnessMode loudness = offline::LoudnessMode::integrated;
    bool analyse = true;
    std::optional<double> analyseAt;                      // seconds; default: the loudest 20-second window
    std::vector<std::pair<juce::String, float>> settings; // parameter ID and real-world value, in order given
    juce::File stateIn, stateOut, reportJson, plotPng;
    juce::File reference; // a finished record to master toward
    offline::DeliveryFormat delivery; // sample format, rate and dither of the written masters
    bool force = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
};

struct OptionParse;

/** One option of the command line, as the parser, --help and the tests read it. */
struct CommandLineOption
{
    const char* shortName;                                   // "-o", or nullptr
    const char* longName;                                    // "--output"
    const char* valueName;                                   // what follows it ("FILE"), or nullptr for an option that takes no value
    const char* help;                                        // its lines in --help (nullptr: not listed, another option's help names it)
    bool (*apply) (OptionParse&, const juce::String& value); // false, with the parse's error set, for a bad value
};

/** Every option, in the order --help lists them. */
const std::vector<CommandLineOption>& commandLineOptions();

/** Parses the arguments (without the program name). On error returns nothing and sets `error`
    to a one-line message. Values are checked against their parameter's range here. */
std::optional<MasterOptions> parseMasterOptions (const juce::StringArray& args, juce::String& error);

/** The usage text printed by --help. */
juce::String masterUsage();

/** Where the master of `input` goes: -o when given, else "<input name>-master.wav" beside the
    input or in --out-dir; "quorvel-demo-master.wav" in the working folder (or --out-dir) for the
    demo (an empty `input`). */
juce::File outputFor (const MasterOptions& options, const juce::File& input);
} // namespace quorvel::tools

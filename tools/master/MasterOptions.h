#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

namespace quorvel::tools
{
/** What the user asked quorvel-master to do, as parsed from its command line. */
struct MasterOptions
{
    juce::File input;              // empty: master the built-in demo mix
    juce::File output;             // empty: next to the input (or the working folder for the demo)
    bool analyse = true;
    std::optional<double> analyseAt; // seconds; default: the loudest 20-second window
    std::vector<std::pair<juce::String, float>> settings; // parameter ID and real-world value, in order given
    juce::File stateIn, stateOut, reportJson, plotPng;
    bool floatOutput = false;
    bool force = false;
    bool quiet = false;
    bool help = false;
};

/** Parses the arguments (without the program name). On error returns nothing and sets `error`
    to a one-line message. Values are checked against their parameter's range here. */
std::optional<MasterOptions> parseMasterOptions (const juce::StringArray& args, juce::String& error);

/** The usage text printed by --help. */
juce::String masterUsage();

/** The output path used when none is given: "<input name>-master.wav" beside the input, or
    "quorvel-demo-master.wav" in the working folder for the demo. */
juce::File defaultOutputFor (const MasterOptions& options);
} // namespace quorvel::tools

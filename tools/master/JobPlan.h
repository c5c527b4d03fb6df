#pragma once

#include "master/MasterOptions.h"
#include "master/SideFiles.h"

#include <vector>

namespace quorvel::tools
{
/** Files named on the command line that cannot go together (an output that is also an input, two
    masters into one file): the command line is wrong, and nothing has been done. */
struct CommandLineError : JobError
{
};

/** The first stage of a job: what the command line asks to read and write, every check that can
    be made before any work done once, here. Throws JobError with the line that says what is
    wrong. */
struct JobPlan
{
    std::vector<juce::File> inputs;  // juce::File() stands for the built-in demo mix
    std::vector<juce::File> outputs; // one per input
    juce::MemoryBlock startState;    // the --state file, read and accepted by the plug-in's reader
    bool album = false;

    /** One programme: a file, the demo, or an album's tracks. */
    static JobPlan forProgramme (const MasterOptions& options);

    /** A batch: the side files and the start state checked, and no file written over another the
        batch reads or writes; each file's output is checked by its own job (checkOutput), so that
        one bad file does not stop the others. */
    static JobPlan forBatch (const MasterOptions& options);

    /** The checks of one master's output: format, not the input, a folder it can be written in. */
    static void checkOutput (const MasterOptions& options, const juce::File& input, const juce::File& output);

    /** Throws CommandLineError when a file the job writes is one it reads (an input, the start
        state) or another it writes; names are compared as the files they are on disk. */
    void checkFilesApart (const MasterOptions& options) const;
};
} // namespace quorvel::tools

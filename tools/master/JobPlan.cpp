#include "master/JobPlan.h"

#include "offline/OutputChecks.h"
#include "master/SideFiles.h"

#include "shell/SavedStateFormat.h"

namespace quorvel::tools
{
namespace
{
    juce::MemoryBlock loadStartState (const MasterOptions& options)
    {
        juce::MemoryBlock startState;
        if (options.stateIn == juce::File())
            return startState;
        if (! options.stateIn.loadFileAsData (startState))
            throw JobError { "cannot read state '" + options.stateIn.getFullPathName() + "'" };
        // Read now, by the plug-in's own reader, before any work: what it refuses is refused here.
        if (! SavedStateFormat::read (startState.getData(), (int) startState.getSize()).has_value())
            throw JobError { "'" + options.stateIn.getFullPathName() + "' is not a Quorvel plug-in state" };
        return startState;
    }

    void checkSideFiles (const MasterOptions& options)
    {
        if (options.stateOut != juce::File())
            SideFiles::checkWritable (options.stateOut, true, "state");
        if (options.reportJson != juce::File())
            SideFiles::checkWritable (options.reportJson, true, "report");
        if (options.plotPng != juce::File())
            SideFiles::checkWritable (options.plotPng, true, "plot");
        if (options.outDir != juce::File() && ! options.outDir.isDirectory())
            throw JobError { "cannot write into '" + options.outDir.getFullPathName() + "': no such folder" };
    }
} // namespace

void JobPlan::checkOutput (const MasterOptions& options, const juce::File& input, const juce::File& output)
{
    if (offline::OutputChecks::sameFile (output, input))
        throw CommandLineError { { "the master of '" + input.getFullPathName() + "' would be written to '" + output.getFullPathName()
                                   + "', which is that input itself" } };
    if (const auto problem = offline::OutputChecks::problemWith (output, options.delivery, input); problem.isNotEmpty())
        throw JobError { "cannot write '" + output.getFileName() + "': " + problem };
    SideFiles::checkWritable (output, options.force, "output");
}

void JobPlan::checkFilesApart (const MasterOptions& options) const
{
    // Every file this job writes, and what it is: none may be a file the job reads, nor another
    // file it writes.
    std::vector<std::pair<juce::File, juce::String>> written;
    for (size_t i = 0; i < outputs.size(); ++i)
        written.push_back (
            { outputs[i], "the master of '" + (inputs[i] == juce::File() ? juce::String ("the demo mix") : inputs[i].getFullPathName()) + "'" });
    if (options.stateOut != juce::File())
        written.push_back ({ options.stateOut, "the saved state" });
    if (options.reportJson != juce::File())
        written.push_back ({ options.reportJson, "the report" });
    if (options.plotPng != juce::File())
        written.push_back ({ options.plotPng, "the plot" });

    for (size_t w = 0; w < written.size(); ++w)
    {
        const auto to = written[w].second + " would be written to '" + written[w].first.getFullPathName() + "', ";
        for (size_t i = 0; i < inputs.size(); ++i)
            if (offline::OutputChecks::sameFile (written[w].first, inputs[i]))
                throw CommandLineError { { to + (w == i ? juce::String ("which is that input itself") : "which is an input too") } };
        if (offline::OutputChecks::sameFile (written[w].first, options.stateIn))
            throw CommandLineError { { to + "which is the state the job starts from" } };
        if (offline::OutputChecks::sameFile (written[w].first, options.reference))
            throw CommandLineError { { to + "which is the reference" } };
        for (size_t other = 0; other < w; ++other)
            if (offline::OutputChecks::sameFile (written[w].first, written[other].first))
                throw CommandLineError { { written[other].second + " and " + written[w].second + " would both be written to '"
                                           + written[w].first.getFullPathName() + "'" } };
    }
}

JobPlan JobPlan::forProgramme (const MasterOptions& options)
{
    JobPlan plan;
    plan.album = options.inputs.size() > 1;
    for (const auto& f : options.inputs)
        plan.inputs.push_back (f);
    if (plan.inputs.empty())
        plan.inputs.push_back (juce::File());
    for (const auto& f : plan.inputs)
        plan.outputs.push_back (outputFor (options, f));

    plan.checkFilesApart (options);
    for (size_t i = 0; i < plan.inputs.size(); ++i)
        checkOutput (options, plan.inputs[i], plan.outputs[i]);
    checkSideFiles (options);
    plan.startState = loadStartState (options);
    return plan;
}

JobPlan JobPlan::forBatch (const MasterOptions& options)
{
    JobPlan plan;
    for (const auto& f : options.inputs)
    {
        plan.inputs.push_back (f);
        plan.outputs.push_back (outputFor (options, f));
    }
    plan.checkFilesApart (options);
    checkSideFiles (options);
    plan.startState = loadStartState (options);
    return plan;
}
} // namespace quorvel::tools

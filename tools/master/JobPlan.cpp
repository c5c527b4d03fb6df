#include "JobPlan.h"

#include "MasterFileWriter.h"
#include "SideFiles.h"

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
        if (options.stateOut != juce::File()) SideFiles::checkWritable (options.stateOut, true, "state");
        if (options.reportJson != juce::File()) SideFiles::checkWritable (options.reportJson, true, "report");
        if (options.plotPng != juce::File()) SideFiles::checkWritable (options.plotPng, true, "plot");
        if (options.outDir != juce::File() && ! options.outDir.isDirectory())
            throw JobError { "cannot write into '" + options.outDir.getFullPathName() + "': no such folder" };
    }
} // namespace

void JobPlan::checkOutput (const MasterOptions& options, const juce::File& input, const juce::File& output)
{
    if (MasterFileWriter::formatFor (output) == nullptr)
        throw JobError { "cannot write '" + output.getFileName() + "': the output must end in .wav, .aif, .aiff or .flac" };
    const auto ext = output.getFileExtension().toLowerCase();
    if (options.delivery.isFloat() && ext != ".wav" && ext != ".wave")
        throw JobError { "32-bit float needs a .wav output" };
    if (input != juce::File() && output == input)
        throw JobError { "the output would overwrite the input" };
    SideFiles::checkWritable (output, options.force, "output");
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
    {
        plan.outputs.push_back (outputFor (options, f));
        checkOutput (options, f, plan.outputs.back());
        for (size_t i = 0; i + 1 < plan.outputs.size(); ++i)
            if (plan.outputs[i] == plan.outputs.back())
                throw JobError { "two masters would be written to '" + plan.outputs.back().getFullPathName() + "'" };
    }
    checkSideFiles (options);
    plan.startState = loadStartState (options);
    return plan;
}

JobPlan JobPlan::forBatch (const MasterOptions& options)
{
    JobPlan plan;
    checkSideFiles (options);
    plan.startState = loadStartState (options);
    for (const auto& f : options.inputs)
    {
        plan.inputs.push_back (f);
        plan.outputs.push_back (outputFor (options, f));
    }
    return plan;
}
} // namespace quorvel::tools

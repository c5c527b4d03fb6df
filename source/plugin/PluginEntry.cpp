// The plug-in as the hosts load it (VST3, LV2, standalone): the processor with its window.

#include "editor/QuorvelEditor.h"
#include "shell/QuorvelProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new quorvel::QuorvelProcessor ([] (quorvel::QuorvelProcessor& processor) -> juce::AudioProcessorEditor*
                                          { return new quorvel::QuorvelEditor (processor); });
}

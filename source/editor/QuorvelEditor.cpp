#include "editor/QuorvelEditor.h"

#include "shell/QuorvelProcessor.h"

namespace quorvel
{
QuorvelEditor::QuorvelEditor (QuorvelProcessor& processor)
    : juce::AudioProcessorEditor (processor), processorRef (processor)
{
    setSize (900, 600);
    processorRef.editorActive.store (true);
}

QuorvelEditor::~QuorvelEditor()
{
    processorRef.editorActive.store (false);
}

void QuorvelEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff252523));
}
} // namespace quorvel

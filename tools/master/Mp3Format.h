#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace quorvel::tools
{
/** JUCE's MP3 reader. The plug-in's shared code is built without it (the plug-in reads no
    files), so the tool compiles it on its own. */
std::unique_ptr<juce::AudioFormat> createMp3Format();
} // namespace quorvel::tools

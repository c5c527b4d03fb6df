// JUCE's MP3 decoder, compiled here alone: the shared-code library leaves JUCE_USE_MP3AUDIOFORMAT
// at its default of 0, so none of these symbols exist there and nothing is defined twice.
#define JUCE_USE_MP3AUDIOFORMAT 1
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_formats/codecs/juce_MP3AudioFormat.cpp>

#include "Mp3Format.h"

namespace quorvel::tools
{
std::unique_ptr<juce::AudioFormat> createMp3Format()
{
    return std::make_unique<juce::MP3AudioFormat>();
}
} // namespace quorvel::tools

#include "offline/DeliveryFormat.h"

namespace quorvel::offline
{
juce::String DeliveryFormat::describe (double inputRate) const
{
    const auto rate = fileRate (inputRate);
    auto text = (isFloat() ? juce::String ("32-bit float") : juce::String (bitsPerSample()) + "-bit") + ", "
        + (sampleRate > 0.0 && sampleRate != inputRate ? "converted to " : "")
        + juce::String (rate / 1000.0, 1).trimCharactersAtEnd ("0").trimCharactersAtEnd (".") + " kHz";
    if (dither == Dither::flat)
        text << ", TPDF dither";
    else if (dither == Dither::shaped)
        text << ", noise-shaped TPDF dither";
    return text;
}
} // namespace quorvel::offline

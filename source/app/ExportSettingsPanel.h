#pragma once

#include "offline/DeliveryFormat.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace quorvel::app
{
/** The export's choices: file type (WAV, FLAC, AIFF), resolution (24-bit, 32-bit float, 16-bit),
    sample rate (the mix's own or 44.1, 48, 88.2, 96 kHz) and, for the integer resolutions, the
    dither (TPDF, noise-shaped TPDF, none; 16-bit starts with TPDF). Choices that do not go
    together (float in FLAC or AIFF) are not offered. */
class ExportSettingsPanel : public juce::Component
{
public:
    ExportSettingsPanel();

    offline::DeliveryFormat getFormat() const;
    /** ".wav", ".flac" or ".aiff". */
    juce::String getExtension() const;

    /** Called by "Choose file..." and "Cancel". */
    std::function<void()> onChoose, onDismiss;

    void resized() override;
    void paint (juce::Graphics&) override;

    juce::ComboBox& getTypeBox() noexcept { return type; }
    juce::ComboBox& getBitsBox() noexcept { return bits; }
    juce::ComboBox& getRateBox() noexcept { return rate; }
    juce::ComboBox& getDitherBox() noexcept { return dither; }

private:
    void update();

    juce::ComboBox type, bits, rate, dither;
    juce::Label typeLabel { {}, "File" }, bitsLabel { {}, "Resolution" }, rateLabel { {}, "Sample rate" }, ditherLabel { {}, "Dither" };
    juce::TextButton choose { "Choose file..." }, dismiss { "Cancel" };
    int lastBits = 1;
};
} // namespace quorvel::app

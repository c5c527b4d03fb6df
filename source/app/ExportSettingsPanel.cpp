#include "app/ExportSettingsPanel.h"

#include "editor/Palette.h"

namespace quorvel::app
{
ExportSettingsPanel::ExportSettingsPanel()
{
    type.addItemList ({ "WAV", "FLAC", "AIFF" }, 1);
    bits.addItemList ({ "24-bit", "32-bit float", "16-bit" }, 1);
    rate.addItemList ({ "The mix's own", "44.1 kHz", "48 kHz", "88.2 kHz", "96 kHz" }, 1);
    dither.addItemList ({ "TPDF", "TPDF, noise-shaped", "None" }, 1);
    type.setSelectedId (1, juce::dontSendNotification);
    bits.setSelectedId (1, juce::dontSendNotification);
    rate.setSelectedId (1, juce::dontSendNotification);
    dither.setSelectedId (3, juce::dontSendNotification);

    for (auto* box : { &type, &bits, &rate, &dither })
    {
        addAndMakeVisible (box);
        box->onChange = [this] { update(); };
    }
    typeLabel.attachToComponent (&type, true);
    bitsLabel.attachToComponent (&bits, true);
    rateLabel.attachToComponent (&rate, true);
    ditherLabel.attachToComponent (&dither, true);
    addAndMakeVisible (choose);
    addAndMakeVisible (dismiss);
    choose.onClick = [this]
    {
        if (onChoose)
            onChoose();
    };
    dismiss.onClick = [this]
    {
        if (onDismiss)
            onDismiss();
    };
    setSize (360, 210);
    update();
}

void ExportSettingsPanel::update()
{
    // Float only in WAV; 16-bit dithered unless told otherwise; nothing to dither in float.
    const bool wav = type.getSelectedId() == 1;
    bits.setItemEnabled (2, wav);
    if (! wav && bits.getSelectedId() == 2)
        bits.setSelectedId (1, juce::dontSendNotification);
    const bool isFloat = bits.getSelectedId() == 2;
    dither.setEnabled (! isFloat);
    if (bits.getSelectedId() != lastBits)
    {
        dither.setSelectedId (bits.getSelectedId() == 3 ? 1 : 3, juce::dontSendNotification);
        lastBits = bits.getSelectedId();
    }
}

offline::DeliveryFormat ExportSettingsPanel::getFormat() const
{
    offline::DeliveryFormat f;
    f.samples = bits.getSelectedId() == 2 ? offline::DeliveryFormat::Samples::float32
        : bits.getSelectedId() == 3       ? offline::DeliveryFormat::Samples::int16
                                          : offline::DeliveryFormat::Samples::int24;
    const double rates[] = { 0.0, 0.0, 44100.0, 48000.0, 88200.0, 96000.0 };
    f.sampleRate = rates[juce::jlimit (0, 5, rate.getSelectedId())];
    if (! f.isFloat())
        f.dither = dither.getSelectedId() == 1 ? offline::DeliveryFormat::Dither::flat
            : dither.getSelectedId() == 2      ? offline::DeliveryFormat::Dither::shaped
                                               : offline::DeliveryFormat::Dither::none;
    return f;
}

juce::String ExportSettingsPanel::getExtension() const
{
    return type.getSelectedId() == 2 ? ".flac" : type.getSelectedId() == 3 ? ".aiff" : ".wav";
}

void ExportSettingsPanel::resized()
{
    auto area = getLocalBounds().reduced (12);
    area.removeFromLeft (100);
    for (auto* box : { &type, &bits, &rate, &dither })
    {
        box->setBounds (area.removeFromTop (26));
        area.removeFromTop (10);
    }
    auto buttons = area.removeFromBottom (28);
    dismiss.setBounds (buttons.removeFromRight (90));
    buttons.removeFromRight (8);
    choose.setBounds (buttons.removeFromRight (120));
}

void ExportSettingsPanel::paint (juce::Graphics& g)
{
    g.fillAll (ink.brighter (0.06f));
}
} // namespace quorvel::app

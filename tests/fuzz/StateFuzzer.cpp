// libFuzzer target: arbitrary bytes handed to setStateInformation of a prepared processor,
// followed by a save and an audio block. Nothing may crash, hang or read out of bounds.

#include "shell/QuorvelProcessor.h"

#include <cmath>
#include <cstdint>
#include <memory>

namespace
{
struct FuzzContext
{
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<quorvel::QuorvelProcessor> processor = std::make_unique<quorvel::QuorvelProcessor>();
    juce::AudioBuffer<float> block { 2, 256 };
    juce::MidiBuffer midi;

    FuzzContext() { processor->prepareToPlay (44100.0, 256); }
};

FuzzContext& context()
{
    static FuzzContext instance;
    return instance;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    context();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto& c = context();
    c.processor->setStateInformation (data, static_cast<int> (size));

    juce::MemoryBlock saved;
    c.processor->getStateInformation (saved);

    c.block.clear();
    c.block.setSample (0, 0, 0.5f);
    c.processor->processBlock (c.block, c.midi);

    const auto calibration = c.processor->getCalibration();
    if (! std::isfinite (calibration) || calibration < -65.0f || calibration > 12.0f)
        __builtin_trap();

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < c.block.getNumSamples(); ++i)
            if (! std::isfinite (c.block.getSample (ch, i)))
                __builtin_trap();

    return 0;
}

#pragma once

#include "shell/ParameterIds.h"

#include <cstdint>

/*  The LV2 plug-in is JUCE's LV2 wrapper of the processor with a port adapter in front of it
    (Lv2PortAdapter.cpp). JUCE's wrapper hands parameters to a host as LV2 parameters, changed by
    patch messages on its atom input; the adapter gives each parameter a control port of its own,
    as most LV2 hosts expect, and turns a change of a port into the patch message the wrapper
    understands. The turtle files describe the ports (Lv2Description.cpp). */

namespace quorvel::lv2
{
/** The plug-in's URI (the juce_add_plugin LV2URI). Hosts keep it in their sessions: never change it. */
inline constexpr const char* pluginUri = JucePlugin_LV2URI;

/** Port indices. JUCE's wrapper numbers the audio ports first (two inputs, two outputs), then its
    own five; the parameters' control ports follow, in host-index order. */
enum PortIndex : std::uint32_t
{
    audioIn1 = 0,
    audioIn2,
    audioOut1,
    audioOut2,
    atomIn,       // time position (and, from the adapter, parameter changes)
    atomOut,      // parameter changes made by the plug-in, state-changed notices
    latency,      // output: the latency in samples
    freeWheeling, // input: offline rendering
    enabled,      // input, designated lv2:enabled: 0 bypasses the plug-in. It drives the Bypass parameter.
    firstParameterPort
};

/** Every parameter but the last (Bypass, driven by the enabled port) has a control port. */
inline constexpr int numParameterPorts = numParameters - 1;
inline constexpr std::uint32_t numPorts = firstParameterPort + numParameterPorts;

/** The parameter ID behind a control port, by host index (0 to 13); also the port's symbol. */
inline const char* parameterPortId (int hostIndex) noexcept
{
    if (hostIndex < static_cast<int> (floatParameterDefinitions.size()))
        return floatParameterDefinitions[static_cast<std::size_t> (hostIndex)].id;

    return hostIndex == static_cast<int> (floatParameterDefinitions.size()) ? ParamIds::style : ParamIds::match;
}

/** JUCE's wrapper names a parameter in patch messages by the plug-in's URI, a colon and its ID. */
inline constexpr const char* parameterUriSeparator = ":";

/** Writes the bundle's turtle files (manifest.ttl, dsp.ttl, ui.ttl) beside the library. Returns
    false when one cannot be written. */
bool writeDescription (const char* libraryPath);
} // namespace quorvel::lv2

#pragma once

#include "master/MasterReport.h"

#include <juce_graphics/juce_graphics.h>

namespace quorvel::tools
{
/** The picture of a master: input and output spectra on top, short-term loudness (and the
    output's true peak) over time below, with the target and the ceiling marked. */
juce::Image drawMasterPlot (const MasterReport& report);

inline constexpr int masterPlotWidth = 1200;
inline constexpr int masterPlotHeight = 800;
} // namespace quorvel::tools

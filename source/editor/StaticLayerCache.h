#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

namespace quorvel
{
/** Keeps the unchanging part of a window's painting (the faceplate, its engravings, wells and
    scales) as a raster image, so that a repaint driven by the meters costs one image copy instead
    of redrawing every gradient, path and text.

    The image is drawn at the context's physical resolution and rebuilt whenever the size, the
    physical scale or the variant (for example the page shown) changes. Contexts that record
    drawing instead of rasterising it (vector devices) are painted directly, every time. */
class StaticLayerCache
{
public:
    using Painter = std::function<void (juce::Graphics&)>;

    /** Draws the layer over (0, 0, width, height) of g: from the image when it is current,
        otherwise after painting it anew with paintLayer, which must cover that whole area with
        opaque paint (the image keeps no alpha and is painted over, not cleared). */
    void draw (juce::Graphics& g, int width, int height, int variant, const Painter& paintLayer);

    /** Forgets the image; the next draw paints the layer again. */
    void invalidate() { image = {}; }

    /** How many times the layer has been painted into the image (for tests). */
    int getRebuildCount() const noexcept { return rebuilds; }

private:
    juce::Image image;
    int imageVariant = 0;
    int layerWidth = 0;
    int layerHeight = 0;
    float imageScale = 0.0f;
    int rebuilds = 0;
};
} // namespace quorvel

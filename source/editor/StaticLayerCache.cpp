#include "editor/StaticLayerCache.h"

namespace quorvel
{
void StaticLayerCache::draw (juce::Graphics& g, int width, int height, int variant, const Painter& paintLayer)
{
    auto& context = g.getInternalContext();
    if (context.isVectorDevice() || width <= 0 || height <= 0)
    {
        const juce::Graphics::ScopedSaveState saved (g);
        paintLayer (g);
        return;
    }

    const auto scale = context.getPhysicalPixelScaleFactor();
    const auto pixelWidth = juce::jmax (1, juce::roundToInt (static_cast<float> (width) * scale));
    const auto pixelHeight = juce::jmax (1, juce::roundToInt (static_cast<float> (height) * scale));

    const auto current = image.isValid() && variant == imageVariant && width == layerWidth && height == layerHeight
                         && scale == imageScale;
    if (! current)
    {
        // The layer is opaque (it starts by filling the whole area), so an RGB image holds it, and
        // an image of the right size is simply painted over.
        if (! image.isValid() || image.getWidth() != pixelWidth || image.getHeight() != pixelHeight)
            image = juce::Image (juce::Image::RGB, pixelWidth, pixelHeight, false, juce::SoftwareImageType());
        juce::Graphics imageGraphics (image);
        imageGraphics.addTransform (juce::AffineTransform::scale (static_cast<float> (pixelWidth) / static_cast<float> (width),
                                                                  static_cast<float> (pixelHeight) / static_cast<float> (height)));
        paintLayer (imageGraphics);

        imageVariant = variant;
        layerWidth = width;
        layerHeight = height;
        imageScale = scale;
        ++rebuilds;
    }

    const juce::Graphics::ScopedSaveState saved (g);
    g.setOpacity (1.0f);
    if (pixelWidth == width && pixelHeight == height)
        g.drawImageAt (image, 0, 0);
    else
        g.drawImage (image, juce::Rectangle<float> (0.0f, 0.0f, static_cast<float> (width), static_cast<float> (height)));
}
} // namespace quorvel

#include "editor/ComponentSnapshot.h"

namespace quorvel
{
juce::Image renderComponent (juce::Component& component)
{
    juce::Image image (juce::Image::RGB, component.getWidth(), component.getHeight(), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    component.paintEntireComponent (g, false);
    return image;
}

bool writePngFile (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    return stream != nullptr && juce::PNGImageFormat().writeImageToStream (image, *stream) && (stream->flush(), stream->getStatus().wasOk());
}
} // namespace quorvel

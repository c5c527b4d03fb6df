#include "support/ComponentRenderer.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace quorvel::test
{
juce::Image renderComponent (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true,
                       juce::SoftwareImageType());
    juce::Graphics g (image);
    component.paintEntireComponent (g, false);
    return image;
}

juce::Image renderDrawing (int width, int height, const std::function<void (juce::Graphics&)>& draw)
{
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    draw (g);
    return image;
}

juce::File renderFailureDirectory()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getChildFile ("render-failures");
}

juce::File writePng (const juce::Image& image, const juce::String& name, const juce::File& folder)
{
    folder.createDirectory();
    auto file = folder.getChildFile (juce::File::createLegalFileName (name) + ".png");
    file.deleteFile();

    juce::PNGImageFormat png;
    if (auto stream = file.createOutputStream())
        png.writeImageToStream (image, *stream);

    return file;
}

SaveRenderOnFailure::SaveRenderOnFailure (juce::Image imageToKeep, juce::String caseName)
    : image (std::move (imageToKeep)),
      name (std::move (caseName))
{
}

SaveRenderOnFailure::~SaveRenderOnFailure()
{
    if (! ::testing::Test::HasFailure() || ! image.isValid())
        return;

    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const auto prefix = info != nullptr ? juce::String (info->test_suite_name()) + "." + info->name() + "-" : juce::String();
    const auto file = writePng (image, prefix + name, renderFailureDirectory());
    std::fprintf (stderr, "rendered image of the failing case: %s\n", file.getFullPathName().toRawUTF8());
}

bool coloursNear (juce::Colour a, juce::Colour b, int tolerance)
{
    const auto near = [tolerance] (juce::uint8 x, juce::uint8 y) { return std::abs (static_cast<int> (x) - static_cast<int> (y)) <= tolerance; };
    return near (a.getAlpha(), b.getAlpha()) && near (a.getRed(), b.getRed()) && near (a.getGreen(), b.getGreen()) && near (a.getBlue(), b.getBlue());
}
} // namespace quorvel::test

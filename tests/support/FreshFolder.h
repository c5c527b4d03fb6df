#pragma once

// A folder of the temporary directory that belongs to one test alone. Test programs run side by
// side, so a name is taken only by the call that creates its folder (creating a folder that
// already exists fails): two tests never share a folder, and one's clean-up never removes the
// other's files.

#include <juce_core/juce_core.h>

#include <filesystem>
#include <system_error>

namespace quorvel::test
{
inline juce::File makeFreshFolder (const juce::String& prefix)
{
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);
    auto& random = juce::Random::getSystemRandom();
    for (int attempt = 0; attempt < 1000; ++attempt)
    {
        const auto candidate = temp.getChildFile (prefix + "-" + juce::String::toHexString (random.nextInt64()));
        std::error_code error;
        if (std::filesystem::create_directory (std::filesystem::path (candidate.getFullPathName().toStdString()), error))
            return candidate;
    }
    return {};
}
} // namespace quorvel::test

#include "offline/OutputChecks.h"

#include "offline/MasterFileWriter.h"

#include <filesystem>
#include <system_error>

namespace quorvel::offline::OutputChecks
{
namespace
{
    std::filesystem::path pathOf (const juce::File& file)
    {
#if JUCE_WINDOWS
        return std::filesystem::path (file.getFullPathName().toWideCharPointer());
#else
        return std::filesystem::path (file.getFullPathName().toStdString());
#endif
    }

    juce::String canonicalName (const juce::File& file)
    {
        std::error_code error;
        const auto canonical = std::filesystem::weakly_canonical (pathOf (file), error);
        if (error)
            return file.getFullPathName();
#if JUCE_WINDOWS
        return juce::String (canonical.wstring().c_str()).toLowerCase();
#else
        return juce::String::fromUTF8 (canonical.string().c_str());
#endif
    }
} // namespace

bool sameFile (const juce::File& a, const juce::File& b)
{
    if (a == juce::File() || b == juce::File())
        return false;

    std::error_code error;
    if (std::filesystem::exists (pathOf (a), error) && std::filesystem::exists (pathOf (b), error))
    {
        const bool same = std::filesystem::equivalent (pathOf (a), pathOf (b), error);
        if (! error)
            return same;
    }
    return canonicalName (a) == canonicalName (b);
}

juce::String problemWith (const juce::File& output, const DeliveryFormat& format, const juce::File& input)
{
    if (MasterFileWriter::formatFor (output) == nullptr)
        return "the output must end in .wav, .aif, .aiff or .flac";
    if (format.isFloat() && ! output.hasFileExtension (".wav;.wave"))
        return "32-bit float needs a .wav output";
    if (sameFile (output, input))
        return "the master would be written over the mix it is made from";
    return {};
}
} // namespace quorvel::offline::OutputChecks

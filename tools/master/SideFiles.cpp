#include "SideFiles.h"

namespace quorvel::tools::SideFiles
{
namespace
{
    template <typename WriteFunction>
    void writeAtomically (const juce::File& target, const juce::String& what, WriteFunction&& write)
    {
        juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
        {
            std::unique_ptr<juce::FileOutputStream> stream (temp.getFile().createOutputStream());
            if (stream == nullptr || stream->failedToOpen())
                throw JobError { "cannot write " + what + " '" + target.getFullPathName() + "'" };
            if (! write (std::move (stream)))
                throw JobError { "cannot write " + what + " '" + target.getFullPathName() + "'" };
        }
        if (! temp.overwriteTargetFileWithTemporary())
            throw JobError { "cannot replace " + what + " '" + target.getFullPathName() + "'" };
    }
} // namespace

void checkWritable (const juce::File& file, bool force, const juce::String& what)
{
    if (file.isDirectory())
        throw JobError { "cannot write " + what + " '" + file.getFullPathName() + "': it is a folder" };
    if (file.exists() && ! force)
        throw JobError { what + " '" + file.getFullPathName() + "' exists; use --force to replace it" };
    const auto folder = file.getParentDirectory();
    if (! folder.isDirectory() || ! folder.hasWriteAccess())
        throw JobError { "cannot write " + what + " '" + file.getFullPathName() + "': its folder does not exist or is not writable" };
}

void writeText (const juce::File& target, const juce::String& text, const juce::String& what)
{
    writeAtomically (target, what, [&] (std::unique_ptr<juce::FileOutputStream> stream)
                     { return stream->writeText (text, false, false, "\n") && (stream->flush(), stream->getStatus().wasOk()); });
}

void writeBinary (const juce::File& target, const juce::MemoryBlock& data, const juce::String& what)
{
    writeAtomically (target, what, [&] (std::unique_ptr<juce::FileOutputStream> stream)
                     { return stream->write (data.getData(), data.getSize()) && (stream->flush(), stream->getStatus().wasOk()); });
}

void writePng (const juce::File& target, const juce::Image& image)
{
    writeAtomically (target, "plot", [&] (std::unique_ptr<juce::FileOutputStream> stream)
    {
        juce::PNGImageFormat png;
        return png.writeImageToStream (image, *stream) && (stream->flush(), stream->getStatus().wasOk());
    });
}
} // namespace quorvel::tools::SideFiles

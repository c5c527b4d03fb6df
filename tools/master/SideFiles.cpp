#include "master/SideFiles.h"

#include "offline/CheckedFileOutput.h"

namespace quorvel::tools::SideFiles
{
namespace
{
    // Writes through a temporary file beside the target; the target is replaced only when every
    // write, the flush and the close succeeded.
    template <typename WriteFunction>
    void writeAtomically (const juce::File& target, const juce::String& what, WriteFunction&& write)
    {
        juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
        offline::CheckedFileOutput::Health health;
        bool written = false;
        {
            offline::CheckedFileOutput stream (temp.getFile(), health);
            written = stream.isOpen() && write (stream);
        }
        if (! written || health.failed)
            throw JobError { "cannot write " + what + " '" + target.getFullPathName() + "'"
                             + (health.reason.isNotEmpty() ? ": " + health.reason : juce::String()) };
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
    writeAtomically (target, what, [&] (juce::OutputStream& stream) { return stream.writeText (text, false, false, "\n"); });
}

void writeBinary (const juce::File& target, const juce::MemoryBlock& data, const juce::String& what)
{
    writeAtomically (target, what, [&] (juce::OutputStream& stream) { return stream.write (data.getData(), data.getSize()); });
}

void writePng (const juce::File& target, const juce::Image& image)
{
    writeAtomically (target, "plot",
                     [&] (juce::OutputStream& stream)
                     {
                         juce::PNGImageFormat png;
                         return png.writeImageToStream (image, stream);
                     });
}
} // namespace quorvel::tools::SideFiles

#include "offline/CheckedFileOutput.h"

#include <cerrno>
#include <cstring>

namespace quorvel::offline
{
namespace
{
    std::FILE* openForWriting (const juce::File& file)
    {
#if JUCE_WINDOWS
        return _wfopen (file.getFullPathName().toWideCharPointer(), L"wb");
#else
        return std::fopen (file.getFullPathName().toRawUTF8(), "wb");
#endif
    }

    int seekTo (std::FILE* file, juce::int64 position)
    {
#if JUCE_WINDOWS
        return _fseeki64 (file, position, SEEK_SET);
#else
        return fseeko (file, (off_t) position, SEEK_SET);
#endif
    }
} // namespace

CheckedFileOutput::CheckedFileOutput (const juce::File& target, Health& h)
    : file (openForWriting (target)),
      health (h)
{
    if (file == nullptr)
        fail();
    else
        std::setvbuf (file, nullptr, _IOFBF, 1 << 16);
}

CheckedFileOutput::~CheckedFileOutput()
{
    if (file == nullptr)
        return;
    if (std::fflush (file) != 0)
        fail();
    if (std::fclose (file) != 0)
        fail();
    file = nullptr;
}

void CheckedFileOutput::fail()
{
    if (! health.failed)
    {
        health.failed = true;
        health.reason = errno != 0 ? juce::String (std::strerror (errno)) : juce::String ("the write failed");
    }
}

void CheckedFileOutput::flush()
{
    if (file != nullptr && ! health.failed && std::fflush (file) != 0)
        fail();
}

bool CheckedFileOutput::setPosition (juce::int64 newPosition)
{
    if (file == nullptr || health.failed)
        return false;
    errno = 0;
    if (seekTo (file, newPosition) != 0)
    {
        fail();
        return false;
    }
    position = newPosition;
    return true;
}

juce::int64 CheckedFileOutput::getPosition()
{
    return position;
}

bool CheckedFileOutput::write (const void* data, size_t numBytes)
{
    if (file == nullptr || health.failed)
        return false;
    errno = 0;
    if (numBytes > 0 && std::fwrite (data, 1, numBytes, file) != numBytes)
    {
        fail();
        return false;
    }
    position += (juce::int64) numBytes;
    return true;
}
} // namespace quorvel::offline

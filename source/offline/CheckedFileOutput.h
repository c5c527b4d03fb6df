#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>

namespace quorvel::offline
{
/** A file written through the C library with every step checked: each write, the flushes, the
    seeks and the final close. The first failure is kept (with the system's reason) and every later
    write refused, so a disk that fills up, a file-size limit or a lost network share shows as a
    failed file instead of a short one that looks whole. The outcome outlives the stream (an audio
    format writer owns and deletes its stream as it completes the file): it is written into a
    `Health` the owner keeps. */
class CheckedFileOutput : public juce::OutputStream
{
public:
    struct Health
    {
        bool failed = false;
        juce::String reason; // the system's words for the first failure
    };

    /** Creates (or truncates) `file`; check `isOpen()`. `health` must outlive the stream. */
    CheckedFileOutput (const juce::File& file, Health& health);

    /** Flushes and closes the file, a failure of either recorded in the health. */
    ~CheckedFileOutput() override;

    bool isOpen() const noexcept { return file != nullptr; }

    void flush() override;
    bool setPosition (juce::int64 newPosition) override;
    juce::int64 getPosition() override;
    bool write (const void* data, size_t numBytes) override;

private:
    void fail();

    std::FILE* file = nullptr;
    Health& health;
    juce::int64 position = 0;

    JUCE_DECLARE_NON_COPYABLE (CheckedFileOutput)
};
} // namespace quorvel::offline

#pragma once

#include <juce_core/juce_core.h>

namespace quorvel::test
{
/** A Windows library's version resource as the system reads it (GetFileVersionInfo). */
struct VersionResource
{
    bool found = false;
    juce::String fileVersion, productVersion; // the numeric versions, "a.b.c.d"
    bool isDll = false;
    int language = 0, codePage = 0; // the first translation
    juce::StringPairArray strings;  // CompanyName, FileDescription, ... of that translation
};

/** Reads the resource; `found` stays false elsewhere than on Windows or when there is none. */
VersionResource readVersionResource (const juce::File& library);
} // namespace quorvel::test

#include "VersionResource.h"

#if JUCE_WINDOWS
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <vector>
#endif

namespace quorvel::test
{
VersionResource readVersionResource ([[maybe_unused]] const juce::File& library)
{
    VersionResource result;
#if JUCE_WINDOWS
    const auto path = library.getFullPathName().toWideCharPointer();
    DWORD handle = 0;
    const auto size = GetFileVersionInfoSizeW (path, &handle);
    if (size == 0)
        return result;

    std::vector<char> data (size);
    if (! GetFileVersionInfoW (path, 0, size, data.data()))
        return result;

    const auto query = [&data] (const wchar_t* key, void** value, UINT* length)
    { return VerQueryValueW (data.data(), key, value, length) && *length > 0; };

    void* value = nullptr;
    UINT length = 0;
    if (! query (L"\\", &value, &length) || length < sizeof (VS_FIXEDFILEINFO))
        return result;

    const auto& fixed = *static_cast<const VS_FIXEDFILEINFO*> (value);
    const auto version = [] (DWORD ms, DWORD ls)
    { return juce::String (HIWORD (ms)) + "." + juce::String (LOWORD (ms)) + "." + juce::String (HIWORD (ls)) + "." + juce::String (LOWORD (ls)); };
    result.found = true;
    result.fileVersion = version (fixed.dwFileVersionMS, fixed.dwFileVersionLS);
    result.productVersion = version (fixed.dwProductVersionMS, fixed.dwProductVersionLS);
    result.isDll = fixed.dwFileType == VFT_DLL;

    if (! query (L"\\VarFileInfo\\Translation", &value, &length) || length < 4)
        return result;

    const auto* translation = static_cast<const WORD*> (value);
    result.language = translation[0];
    result.codePage = translation[1];

    const auto block = "\\StringFileInfo\\" + juce::String::toHexString ((int) result.language).paddedLeft ('0', 4).toUpperCase()
        + juce::String::toHexString ((int) result.codePage).paddedLeft ('0', 4).toUpperCase() + "\\";
    for (const auto* key : { "CompanyName", "FileDescription", "FileVersion", "ProductName", "ProductVersion" })
        if (query ((block + key).toWideCharPointer(), &value, &length))
            result.strings.set (key, juce::String (static_cast<const wchar_t*> (value)));
#endif
    return result;
}
} // namespace quorvel::test

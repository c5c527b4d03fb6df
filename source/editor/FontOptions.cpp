#include "editor/FontOptions.h"

#include <array>

namespace quorvel
{
namespace
{
    struct Substitution
    {
        const char* requested;
        std::array<const char*, 3> candidates;
    };

    // Metric-compatible or look-alike faces from the fonts the install script provides.
    constexpr std::array<Substitution, 2> substitutions { {
        { "Arial", { "Liberation Sans", "Arimo", "DejaVu Sans" } },
        { "Consolas", { "Liberation Mono", "DejaVu Sans Mono", "Cousine" } },
    } };

    const juce::StringArray& installedFamilies()
    {
        static const juce::StringArray families = juce::Font::findAllTypefaceNames();
        return families;
    }

    juce::String findSubstitute (const juce::String& requestedName)
    {
        const auto& installed = installedFamilies();

        if (installed.contains (requestedName))
            return requestedName;

        for (const auto& substitution : substitutions)
        {
            if (requestedName != substitution.requested)
                continue;

            for (const auto* candidate : substitution.candidates)
                if (installed.contains (candidate))
                    return candidate;

            return requestedName == "Consolas" ? juce::Font::getDefaultMonospacedFontName() : juce::Font::getDefaultSansSerifFontName();
        }

        return requestedName;
    }
} // namespace

juce::String resolveTypefaceName (const juce::String& requestedName)
{
    // The two faces the window uses are resolved once; anything else is looked up as asked.
    static const juce::String arial = findSubstitute ("Arial");
    static const juce::String consolas = findSubstitute ("Consolas");

    if (requestedName == "Arial")
        return arial;
    if (requestedName == "Consolas")
        return consolas;
    return findSubstitute (requestedName);
}

juce::Font makeFont (const FontOptions& options)
{
    return juce::Font (resolveTypefaceName (options.name), options.style, options.height);
}
} // namespace quorvel

// quorvel-master's options as one table: what --help lists is what the parser takes, and an option
// that takes a value says so when it is given none.

#include "master/MasterOptions.h"

#include <gtest/gtest.h>

using namespace quorvel::tools;

TEST (MasterOptions, EveryOptionIsInTheHelpAndOneWithoutItsValueSaysSo)
{
    const auto help = masterUsage();
    int withValue = 0;
    for (const auto& o : commandLineOptions())
    {
        SCOPED_TRACE (o.longName);
        juce::StringArray names { o.longName };
        if (o.shortName != nullptr)
            names.add (o.shortName);

        if (o.help != nullptr)
            EXPECT_TRUE (help.contains ((o.shortName != nullptr ? juce::String (o.shortName) + ", " : juce::String()) + o.longName
                                        + (o.valueName != nullptr ? " " + juce::String (o.valueName) : juce::String())))
                << help;

        for (const auto& name : names)
        {
            juce::String error;
            const auto parsed = parseMasterOptions ({ name }, error);
            if (o.valueName != nullptr)
            {
                EXPECT_FALSE (parsed.has_value());
                EXPECT_EQ (error, name + " needs a value");
            }
            else
                EXPECT_TRUE (parsed.has_value()) << error;
        }
        withValue += o.valueName != nullptr ? 1 : 0;
    }
    EXPECT_GE (withValue, 15);

    juce::String error;
    EXPECT_FALSE (parseMasterOptions ({ "--loudest" }, error).has_value());
    EXPECT_EQ (error, "unknown option '--loudest' (see --help)");
}

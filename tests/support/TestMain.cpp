#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

// Every test runs with JUCE's message manager and GUI support initialised, as in a host.
int main (int argc, char** argv)
{
#if JUCE_LINUX || JUCE_BSD
    // Windows are drawn into images; only a test run on a display of its own (one named in DISPLAY)
    // opens real ones. With DISPLAY unset the framework tries the X server ":0", and one that
    // another program starts or stops there (a virtual X server of another job on the same
    // machine) would be picked up, or lost, in the middle of a test: a display that cannot exist
    // keeps such runs headless.
    if (const char* display = std::getenv ("DISPLAY"); display == nullptr || *display == 0)
        setenv ("DISPLAY", ":65000", 1);
#endif

    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}

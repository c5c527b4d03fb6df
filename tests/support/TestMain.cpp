#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

// Every test runs with JUCE's message manager and GUI support initialised, as in a host.
int main (int argc, char** argv)
{
   #if JUCE_LINUX || JUCE_BSD
    // No test uses a display: windows are drawn into images. With DISPLAY unset the framework tries
    // the X server ":0", and one that another program starts or stops there (a virtual X server of
    // another job on the same machine) would be picked up, or lost, in the middle of a test. A
    // display that cannot exist keeps every run headless.
    setenv ("DISPLAY", ":65000", 1);
   #endif

    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}

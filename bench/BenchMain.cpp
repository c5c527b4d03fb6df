#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

// Benchmarks run with JUCE's message manager, like the plug-in in a host and the offline tool.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

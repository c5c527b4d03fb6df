// Loads the built Quorvel.vst3 through JUCE's VST3 hosting and checks what a DAW's scan and
// playback would see. Nothing here links Quorvel's own code: the bundle is the only way in.

#include "HostedQuorvel.h"
#include "support/BadSettings.h"

#include <pluginterfaces/base/ipluginbase.h>

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace
{
using quorvel::test::bundlePath;
using quorvel::test::pluginBinary;

class HostedPlugin : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        descriptions = std::make_unique<juce::Array<juce::PluginDescription>>();
        for (auto* d : quorvel::test::scanBundle())
            descriptions->add (*d);
    }

    static void TearDownTestSuite() { descriptions.reset(); }

    static std::unique_ptr<juce::AudioPluginInstance> instantiate() { return quorvel::test::instantiateQuorvel(); }

    static std::unique_ptr<juce::Array<juce::PluginDescription>> descriptions;
};

std::unique_ptr<juce::Array<juce::PluginDescription>> HostedPlugin::descriptions;

juce::AudioProcessor::BusesLayout layoutOf (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in);
    layout.outputBuses.add (out);
    return layout;
}
} // namespace

TEST_F (HostedPlugin, ScanListsOneEffectWithItsIdentity)
{
    ASSERT_EQ (descriptions->size(), 1) << bundlePath();
    const auto& d = descriptions->getReference (0);
    EXPECT_EQ (d.name, "Quorvel");
    EXPECT_EQ (d.descriptiveName, "Quorvel");
    EXPECT_EQ (d.manufacturerName, "Velloran");
    EXPECT_EQ (d.version, QUORVEL_VERSION);
    EXPECT_EQ (d.category, "Fx|Mastering|Dynamics");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);
}

TEST_F (HostedPlugin, FactoryDescribesComponentAndControllerWithSdkVersion)
{
    // What a host reads straight from the factory, below JUCE's description.
    juce::DynamicLibrary library;
    const auto binary = pluginBinary();
    ASSERT_TRUE (library.open (binary.getFullPathName())) << binary.getFullPathName();

    using ModuleEntry = bool (*) (void*);
    using GetFactory = Steinberg::IPluginFactory* (*) ();
    auto moduleEntry = reinterpret_cast<ModuleEntry> (library.getFunction ("ModuleEntry"));
    auto getFactory = reinterpret_cast<GetFactory> (library.getFunction ("GetPluginFactory"));
    ASSERT_NE (moduleEntry, nullptr);
    ASSERT_NE (getFactory, nullptr);
    ASSERT_TRUE (moduleEntry (nullptr));

    auto* factory = getFactory();
    ASSERT_NE (factory, nullptr);

    Steinberg::PFactoryInfo info;
    ASSERT_EQ (factory->getFactoryInfo (&info), Steinberg::kResultOk);
    EXPECT_STREQ (info.vendor, "Velloran");
    EXPECT_STREQ (info.email, "");
    EXPECT_TRUE ((info.flags & Steinberg::PFactoryInfo::kUnicode) != 0);

    ASSERT_EQ (factory->countClasses(), 2);

    Steinberg::IPluginFactory2* factory2 = nullptr;
    ASSERT_EQ (factory->queryInterface (Steinberg::IPluginFactory2::iid, reinterpret_cast<void**> (&factory2)), Steinberg::kResultOk);

    const char* expectedCategories[] = { "Audio Module Class", "Component Controller Class" };
    for (int i = 0; i < 2; ++i)
    {
        Steinberg::PClassInfo2 c;
        ASSERT_EQ (factory2->getClassInfo2 (i, &c), Steinberg::kResultOk);
        EXPECT_STREQ (c.category, expectedCategories[i]);
        EXPECT_STREQ (c.name, "Quorvel");
        EXPECT_STREQ (c.vendor, "Velloran");
        EXPECT_STREQ (c.version, QUORVEL_VERSION);
        EXPECT_STREQ (c.subCategories, "Fx|Mastering|Dynamics");
        EXPECT_STREQ (c.sdkVersion, "VST 3.8.0");
        EXPECT_EQ (c.classFlags, 0u);
        EXPECT_EQ (c.cardinality, Steinberg::PClassInfo::kManyInstances);
    }

    factory2->release();
    factory->release();
    if (auto moduleExit = reinterpret_cast<bool (*)()> (library.getFunction ("ModuleExit")))
        moduleExit();
}

TEST_F (HostedPlugin, HostSeesFifteenParametersWithDefaultTextsAndBypass)
{
    auto instance = instantiate();
    ASSERT_NE (instance, nullptr);

    const auto& params = instance->getParameters();
    ASSERT_EQ (params.size(), 15);
    for (int i = 0; i < 15; ++i)
    {
        EXPECT_EQ (params[i]->getName (100), quorvel::test::expectedParameters[i].name) << i;
        EXPECT_EQ (params[i]->getCurrentValueAsText(), quorvel::test::expectedParameters[i].defaultText) << i;
    }

    auto* bypass = instance->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getName (100), "Bypass");
    EXPECT_EQ (bypass, params[14]);

    EXPECT_TRUE (instance->supportsDoublePrecisionProcessing());
    EXPECT_DOUBLE_EQ (instance->getTailLengthSeconds(), 0.02);
}

TEST_F (HostedPlugin, AcceptsMatchingMonoAndStereoOnly)
{
    auto instance = instantiate();
    ASSERT_NE (instance, nullptr);
    using Set = juce::AudioChannelSet;

    EXPECT_TRUE (instance->checkBusesLayoutSupported (layoutOf (Set::mono(), Set::mono())));
    EXPECT_TRUE (instance->checkBusesLayoutSupported (layoutOf (Set::stereo(), Set::stereo())));
    EXPECT_FALSE (instance->checkBusesLayoutSupported (layoutOf (Set::mono(), Set::stereo())));
}

TEST_F (HostedPlugin, BypassedAudioIsTheInputDelayedByTheReportedLatency)
{
    auto instance = instantiate();
    ASSERT_NE (instance, nullptr);

    instance->getBypassParameter()->setValueNotifyingHost (1.0f);
    const int latency = quorvel::test::prepareAndReadLatency (*instance, 48000.0, 512);
    EXPECT_GT (latency, 0);

    std::mt19937 rng (7);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    const int blocks = 40, blockSize = 512, total = blocks * blockSize;
    juce::AudioBuffer<float> input (2, total), output (2, total);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < total; ++i)
            input.setSample (ch, i, dist (rng));

    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        juce::AudioBuffer<float> block (2, blockSize);
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, input, ch, b * blockSize, blockSize);
        instance->processBlock (block, midi);
        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom (ch, b * blockSize, block, ch, 0, blockSize);
    }

    // The bypass engages with a short crossfade; from 100 ms on the output is the bare input.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 4800; i < total; ++i)
            ASSERT_EQ (output.getSample (ch, i), input.getSample (ch, i - latency)) << ch << " @ " << i;

    instance->releaseResources();
}

TEST_F (HostedPlugin, BadParameterValuesFromTheHostNeverReachTheSound)
{
    // A host that sends a normalised value which is not a number, infinite or huge. What the
    // plug-in made of it is read back from its saved state (the host's own cache of a value is
    // whatever it last sent).
    const auto read = [] (const quorvel::test::GuardedSetting& setting, juce::AudioProcessor& instance)
    {
        juce::MemoryBlock state;
        instance.getStateInformation (state);
        const auto block = quorvel::test::pluginBlockFromHostState (state);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        const auto* child = xml != nullptr ? xml->getChildByAttribute ("id", setting.id) : nullptr;
        return child != nullptr ? static_cast<float> (child->getDoubleAttribute ("value", -1000.0)) : -1000.0f;
    };

    for (const auto& setting : quorvel::test::guardedSettings)
    {
        for (const auto& bad : quorvel::test::badValues)
        {
            auto disturbed = instantiate();
            auto clean = instantiate();
            ASSERT_NE (disturbed, nullptr);
            ASSERT_NE (clean, nullptr);
            disturbed->prepareToPlay (48000.0, 512);
            clean->prepareToPlay (48000.0, 512);

            const auto send = [&setting] (juce::AudioProcessor& instance, float normalised)
            { instance.getParameters()[setting.hostIndex]->setValue (normalised); };
            const auto normalised = [&setting] (float value) { return (value - setting.minimum) / (setting.maximum - setting.minimum); };

            quorvel::test::expectRecoveryFromBadValue (
                *disturbed, *clean, setting, bad, [&] (juce::AudioProcessor& instance) { send (instance, bad.value); },
                [&] (juce::AudioProcessor& instance, float value) { send (instance, normalised (value)); },
                [&] (juce::AudioProcessor& instance) { return read (setting, instance); });

            disturbed->releaseResources();
            clean->releaseResources();
        }
    }
}

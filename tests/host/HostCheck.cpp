// quorvel_host_check: a VST3 host program that loads a built Quorvel through JUCE's VST3 hosting, as a
// DAW does, and trades saved states and rendered audio with the build of another platform through a
// folder. scripts/test-windows runs it on Linux, then the Windows build under Wine, then Linux again:
//
//   quorvel_host_check     LIBRARY FOLDER --write linux
//   quorvel_host_check.exe LIBRARY FOLDER --host-checks --compare linux --write windows
//   quorvel_host_check     LIBRARY FOLDER --compare windows
//
// LIBRARY is the plug-in library inside the bundle (Contents/<arch>/...).
//   --host-checks   what a host sees: identity, factory and entry points, parameters, latency, the
//                   version resource (Windows) and the editor in a window
//   --compare NAME  restores the state that NAME saved and checks what this build makes of it: the
//                   state it saves back, the parameters the host sees, the latency and the rendering
//                   of FOLDER/input.wav, which must match NAME's within 1e-5
//   --write NAME    saves a state of this build, away from the defaults and with an applied analysis,
//                   as NAME-state.bin (the plug-in's own block) and records what --compare checks:
//                   NAME-output.wav (FOLDER/input.wav, made first when missing, rendered with that state,
//                   latency removed) and NAME-host.json (latency and parameter values)
// One line per check, then "N passed, N failed"; the exit status is 1 when a check failed.

#include "HostedQuorvel.h"
#include "VersionResource.h"
#if QUORVEL_HOST_CHECK_X11
#include "support/IgnoredXErrors.h"
#endif

#include <juce_audio_formats/juce_audio_formats.h>
#include <pluginterfaces/base/ipluginbase.h>

#include <functional>
#include <iostream>
#include <random>
#include <utility>
#include <vector>

namespace
{
using namespace quorvel::test;

constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr float tolerance = 1.0e-5f;

/** Settings away from the defaults (host index, normalised value) and the calibration of an applied
    analysis. Each platform's build saves its own, so that a restore cannot pass by coincidence. */
struct SavedSettings
{
    std::vector<std::pair<int, float>> parameters;
    double calibration;
};

SavedSettings ownSettings()
{
#if JUCE_WINDOWS
    return { { { 0, 0.55f }, { 1, 0.8f }, { 5, 0.9f }, { 7, 0.65f }, { 9, 0.35f }, { 11, 0.2f }, { 12, 0.0f } }, -16.0 };
#else
    return { { { 2, 0.7f }, { 3, 0.8f }, { 4, 0.75f }, { 6, 0.6f }, { 8, 0.3f }, { 10, 0.25f }, { 11, 0.4f } }, -12.5 };
#endif
}

//==============================================================================
/** Collects what is wrong in one check. */
struct Problems
{
    juce::StringArray list;

    void expect (bool ok, const juce::String& what)
    {
        if (! ok)
            list.add (what);
    }

    void expectEqual (const juce::String& what, const juce::String& got, const juce::String& expected)
    {
        expect (got == expected, what + " is \"" + got + "\", expected \"" + expected + "\"");
    }

    juce::String text() const { return list.joinIntoString ("; "); }
};

class Checks
{
public:
    /** Runs one check, which returns what went wrong or nothing. */
    void run (const juce::String& name, const std::function<juce::String()>& check)
    {
        juce::String problem;
        try
        {
            problem = check();
        }
        catch (const std::exception& e)
        {
            problem = juce::String ("exception: ") + e.what();
        }

        ++(problem.isEmpty() ? passed : failed);
        std::cout << (problem.isEmpty() ? "ok    " : "FAIL  ") << name << (problem.isEmpty() ? juce::String() : ": " + problem) << std::endl;
    }

    int passed = 0, failed = 0;
};

//==============================================================================
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned int) audio.getNumChannels(), 32, {}, 0));
    return writer != nullptr && writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

juce::AudioBuffer<float> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));
    if (reader == nullptr)
        throw std::runtime_error ("cannot read " + file.getFullPathName().toStdString());

    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

juce::File inputFile (const juce::File& folder)
{
    return folder.getChildFile ("input.wav");
}

std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& library)
{
    auto instance = instantiatePlugin (library, rate, blockSize);
    if (instance == nullptr)
        throw std::runtime_error ("the plug-in does not load");
    return instance;
}

/** The plug-in's own saved block, taken from and given to the instance the way a host does it. */
juce::MemoryBlock savedBlock (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock hostState;
    instance.getStateInformation (hostState);
    return pluginBlockFromHostState (hostState);
}

void restoreBlock (juce::AudioPluginInstance& instance, const juce::MemoryBlock& block)
{
    const auto hostState = hostStateFromPluginBlock (block);
    instance.setStateInformation (hostState.getData(), (int) hostState.getSize());
}

std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& block)
{
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

/** Compares two saved states by their values: the numbers are written as text, whose last digits
    may differ between the platforms' runtime libraries. */
juce::String stateDifference (const juce::XmlElement& got, const juce::XmlElement& expected)
{
    Problems p;
    p.expectEqual ("root", got.getTagName(), expected.getTagName());
    p.expect (std::abs (got.getDoubleAttribute ("calibration") - expected.getDoubleAttribute ("calibration")) < 1.0e-6,
              "calibration is " + got.getStringAttribute ("calibration") + ", expected " + expected.getStringAttribute ("calibration"));
    p.expectEqual ("analysed", got.getStringAttribute ("analysed"), expected.getStringAttribute ("analysed"));
    p.expect (got.getNumChildElements() == expected.getNumChildElements(),
              juce::String (got.getNumChildElements()) + " entries, expected " + juce::String (expected.getNumChildElements()));
    for (const auto* param : expected.getChildIterator())
    {
        const auto id = param->getStringAttribute ("id");
        const auto* match = got.getChildByAttribute ("id", id);
        p.expect (match != nullptr && std::abs (match->getDoubleAttribute ("value") - param->getDoubleAttribute ("value")) < 1.0e-6,
                  id + " is " + (match != nullptr ? match->getStringAttribute ("value") : juce::String ("missing")) + ", expected "
                      + param->getStringAttribute ("value"));
    }
    return p.text();
}

//==============================================================================
void hostChecks (Checks& checks, const juce::File& library)
{
    checks.run ("scan lists one effect: Quorvel by Velloran, " QUORVEL_VERSION ", Fx|Mastering|Dynamics",
                [&]
                {
                    const auto found = scanPlugin (library);
                    if (found.size() != 1)
                        return "the scan finds " + juce::String (found.size()) + " plug-ins in " + hostingPathOf (library);

                    const auto& d = *found.getFirst();
                    Problems p;
                    p.expectEqual ("name", d.name, "Quorvel");
                    p.expectEqual ("vendor", d.manufacturerName, "Velloran");
                    p.expectEqual ("version", d.version, QUORVEL_VERSION);
                    p.expectEqual ("category", d.category, "Fx|Mastering|Dynamics");
                    p.expectEqual ("format", d.pluginFormatName, "VST3");
                    p.expect (! d.isInstrument, "listed as an instrument");
                    p.expect (d.numInputChannels == 2 && d.numOutputChannels == 2,
                              juce::String (d.numInputChannels) + " in, " + juce::String (d.numOutputChannels) + " out");
                    return p.text();
                });

    checks.run ("entry points and factory: two classes with name, vendor, version, categories, SDK",
                [&]
                {
                    juce::DynamicLibrary dll;
                    if (! dll.open (library.getFullPathName()))
                        return juce::String ("cannot load ") + library.getFullPathName();

#if JUCE_WINDOWS
                    const char* entryName = "InitDll";
                    const char* exitName = "ExitDll";
                    auto entry = reinterpret_cast<bool (*)()> (dll.getFunction (entryName));
                    const auto callEntry = [&] { return entry(); };
#else
        const char* entryName = "ModuleEntry";
        const char* exitName = "ModuleExit";
        auto entry = reinterpret_cast<bool (*) (void*)> (dll.getFunction (entryName));
        const auto callEntry = [&] { return entry (nullptr); };
#endif
                    auto exit = reinterpret_cast<bool (*)()> (dll.getFunction (exitName));
                    auto getFactory = reinterpret_cast<Steinberg::IPluginFactory*(PLUGIN_API*) ()> (dll.getFunction ("GetPluginFactory"));
                    Problems p;
                    p.expect (entry != nullptr, juce::String ("no ") + entryName);
                    p.expect (exit != nullptr, juce::String ("no ") + exitName);
                    p.expect (getFactory != nullptr, "no GetPluginFactory");
                    if (! p.list.isEmpty())
                        return p.text();

                    p.expect (callEntry(), juce::String (entryName) + " fails");
                    auto* factory = getFactory();
                    if (factory == nullptr)
                        return p.text() + " GetPluginFactory returns nothing";

                    Steinberg::PFactoryInfo info {};
                    p.expect (factory->getFactoryInfo (&info) == Steinberg::kResultOk, "no factory information");
                    p.expectEqual ("factory vendor", info.vendor, "Velloran");
                    p.expectEqual ("factory e-mail", info.email, "");
                    p.expect ((info.flags & Steinberg::PFactoryInfo::kUnicode) != 0, "the factory does not declare Unicode");
                    p.expect (factory->countClasses() == 2, juce::String (factory->countClasses()) + " classes");

                    Steinberg::IPluginFactory2* factory2 = nullptr;
                    if (factory->queryInterface (Steinberg::IPluginFactory2::iid, reinterpret_cast<void**> (&factory2)) == Steinberg::kResultOk)
                    {
                        const char* categories[] = { "Audio Module Class", "Component Controller Class" };
                        for (int i = 0; i < 2; ++i)
                        {
                            Steinberg::PClassInfo2 c {};
                            p.expect (factory2->getClassInfo2 (i, &c) == Steinberg::kResultOk, "no class " + juce::String (i));
                            const auto prefix = "class " + juce::String (i) + " ";
                            p.expectEqual (prefix + "category", c.category, categories[i]);
                            p.expectEqual (prefix + "name", c.name, "Quorvel");
                            p.expectEqual (prefix + "vendor", c.vendor, "Velloran");
                            p.expectEqual (prefix + "version", c.version, QUORVEL_VERSION);
                            p.expectEqual (prefix + "sub-categories", c.subCategories, "Fx|Mastering|Dynamics");
                            p.expectEqual (prefix + "SDK version", c.sdkVersion, "VST 3.8.0");
                            p.expect (c.classFlags == 0, prefix + "flags " + juce::String ((int) c.classFlags));
                            p.expect (c.cardinality == Steinberg::PClassInfo::kManyInstances, prefix + "is not for many instances");
                        }
                        factory2->release();
                    }
                    else
                    {
                        p.expect (false, "no IPluginFactory2");
                    }
                    factory->release();
                    p.expect (exit(), juce::String (exitName) + " fails");
                    return p.text();
                });

    checks.run ("fifteen parameters with their names and default texts, bypass flagged",
                [&]
                {
                    auto instance = load (library);
                    const auto& params = instance->getParameters();
                    if (params.size() != 15)
                        return juce::String (params.size()) + " parameters";

                    Problems p;
                    for (int i = 0; i < 15; ++i)
                    {
                        p.expectEqual ("name " + juce::String (i), params[i]->getName (100), expectedParameters[i].name);
                        p.expectEqual ("default of " + params[i]->getName (100), params[i]->getCurrentValueAsText(),
                                       expectedParameters[i].defaultText);
                    }
                    p.expect (instance->getBypassParameter() == params[14], "the host's bypass is not the parameter Bypass");
                    p.expect (instance->supportsDoublePrecisionProcessing(), "no 64-bit processing");
                    p.expect (std::abs (instance->getTailLengthSeconds() - 0.02) < 1.0e-9, "tail " + juce::String (instance->getTailLengthSeconds()));
                    return p.text();
                });

    checks.run ("latency: bypassed, the output is the input delayed by the reported latency",
                [&]
                {
                    auto instance = load (library);
                    instance->getBypassParameter()->setValueNotifyingHost (1.0f);
                    juce::AudioBuffer<float> input (2, 40 * blockSize);
                    std::mt19937 rng (7);
                    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < input.getNumSamples(); ++i)
                            input.setSample (ch, i, dist (rng));

                    int latency = -1;
                    const auto output = renderAligned (*instance, input, rate, blockSize, &latency);
                    if (latency <= 0)
                        return "reported latency " + juce::String (latency);

                    // The bypass engages with a short crossfade; from 100 ms on the output is the bare input.
                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 4800; i < input.getNumSamples(); ++i)
                            if (output.getSample (ch, i) != input.getSample (ch, i))
                                return "with a reported latency of " + juce::String (latency) + " samples, channel " + juce::String (ch)
                                    + " differs at " + juce::String (i);
                    return juce::String();
                });

#if JUCE_WINDOWS
    checks.run ("version resource: Velloran, Quorvel, " QUORVEL_VERSION ".0, US English, code page 1252",
                [&]
                {
                    const auto v = readVersionResource (library);
                    if (! v.found)
                        return juce::String ("no version resource");

                    Problems p;
                    p.expectEqual ("file version", v.fileVersion, QUORVEL_VERSION ".0");
                    p.expectEqual ("product version", v.productVersion, QUORVEL_VERSION ".0");
                    p.expect (v.isDll, "the file type is not a DLL");
                    p.expect (v.language == 0x0409, "language " + juce::String::toHexString (v.language));
                    p.expect (v.codePage == 1252, "code page " + juce::String (v.codePage));
                    p.expectEqual ("CompanyName", v.strings["CompanyName"], "Velloran");
                    p.expectEqual ("FileDescription", v.strings["FileDescription"], "Quorvel");
                    p.expectEqual ("ProductName", v.strings["ProductName"], "Quorvel");
                    p.expectEqual ("FileVersion", v.strings["FileVersion"], "1.0.2");
                    p.expectEqual ("ProductVersion", v.strings["ProductVersion"], "1.0.2");
                    return p.text();
                });
#endif

    checks.run ("the editor opens in a window and closes",
                [&]
                {
                    auto instance = load (library);
                    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
                    if (editor == nullptr)
                        return juce::String ("no editor");

                    // On the desktop the host's window attaches the plug-in's view, which builds the plug-in's window.
                    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowHasCloseButton);
                    editor->setVisible (true);
                    juce::MessageManager::getInstance()->runDispatchLoopUntil (500);
                    Problems p;
                    p.expect (editor->isOnDesktop() && editor->getPeer() != nullptr, "the window did not open");
                    p.expect (editor->getWidth() > 100 && editor->getHeight() > 100,
                              "the window is " + juce::String (editor->getWidth()) + " x " + juce::String (editor->getHeight()));
                    editor.reset();
                    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
                    p.expect (instance->getActiveEditor() == nullptr, "the editor is still registered");
                    instance.reset();
                    return p.text();
                });
}

//==============================================================================
void compareWith (Checks& checks, const juce::File& library, const juce::File& folder, const juce::String& name)
{
    const auto stateFile = folder.getChildFile (name + "-state.bin");
    const auto outputFile = folder.getChildFile (name + "-output.wav");
    const auto hostFile = folder.getChildFile (name + "-host.json");

    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::MemoryBlock theirBlock;
    juce::var theirHost;
    checks.run ("the state saved by the " + name + " build loads",
                [&]
                {
                    if (! stateFile.loadFileAsData (theirBlock) || xmlOf (theirBlock) == nullptr)
                        return "no saved state in " + stateFile.getFullPathName();
                    theirHost = juce::JSON::parse (hostFile);
                    if (! theirHost.isObject())
                        return "no record in " + hostFile.getFullPathName();

                    instance = load (library);
                    restoreBlock (*instance, theirBlock);
                    return juce::String();
                });
    if (instance == nullptr)
        return;

    checks.run ("restored, it saves the same state back and the host sees the " + name + " build's parameter values",
                [&]
                {
                    const auto ours = xmlOf (savedBlock (*instance));
                    if (ours == nullptr)
                        return juce::String ("the restored plug-in saves no readable state");

                    Problems p;
                    if (const auto difference = stateDifference (*ours, *xmlOf (theirBlock)); difference.isNotEmpty())
                        p.list.add (difference);
                    const auto* values = theirHost["parameters"].getArray();
                    const auto& params = instance->getParameters();
                    p.expect (values != nullptr && values->size() == params.size(), "the record holds no value for each parameter");
                    for (int i = 0; values != nullptr && i < juce::jmin (values->size(), params.size()); ++i)
                        p.expect (std::abs (params[i]->getValue() - (double) (*values)[i]) < 1.0e-6,
                                  params[i]->getName (100) + " is " + juce::String (params[i]->getValue()) + ", expected " + (*values)[i].toString());
                    return p.text();
                });

    juce::AudioBuffer<float> output;
    checks.run ("latency as in the " + name + " build",
                [&]
                {
                    int latency = -1;
                    output = renderAligned (*instance, readWav (inputFile (folder)), rate, blockSize, &latency);
                    const int theirs = theirHost["latency"];
                    return latency == theirs ? juce::String()
                                             : juce::String (latency) + " samples, the " + name + " build reports " + juce::String (theirs);
                });

    checks.run ("output for the same input and state matches the " + name + " build within 1e-5",
                [&]
                {
                    const auto theirs = readWav (outputFile);
                    if (theirs.getNumChannels() != output.getNumChannels() || theirs.getNumSamples() != output.getNumSamples())
                        return "their output has " + juce::String (theirs.getNumChannels()) + " x " + juce::String (theirs.getNumSamples())
                            + " samples, ours " + juce::String (output.getNumChannels()) + " x " + juce::String (output.getNumSamples());

                    // Two silent renderings would match without proving anything.
                    if (output.getRMSLevel (0, 0, output.getNumSamples()) < 1.0e-3f)
                        return juce::String ("the rendering is silent");

                    float worst = 0.0f;
                    int worstChannel = 0, worstIndex = 0;
                    for (int ch = 0; ch < output.getNumChannels(); ++ch)
                        for (int i = 0; i < output.getNumSamples(); ++i)
                            if (const auto d = std::abs (output.getSample (ch, i) - theirs.getSample (ch, i)); ! (d <= worst))
                            {
                                worst = d;
                                worstChannel = ch;
                                worstIndex = i;
                            }

                    std::cout << "      largest difference " << worst << " (channel " << worstChannel << ", sample " << worstIndex << ")"
                              << std::endl;
                    return worst <= tolerance ? juce::String()
                                              : "differs by " + juce::String (worst) + " at channel " + juce::String (worstChannel) + ", sample "
                            + juce::String (worstIndex);
                });
}

void writeOwn (Checks& checks, const juce::File& library, const juce::File& folder, const juce::String& name)
{
    checks.run ("saves a state of its own and renders the input with it (" + name + ")",
                [&]
                {
                    if (! inputFile (folder).existsAsFile() && ! writeWav (inputFile (folder), makeMusic ((int) rate * 4 + 77, rate)))
                        return "cannot write " + inputFile (folder).getFullPathName();

                    // A state as a session saves it after an analysis: settings turned and a calibration applied.
                    const auto settings = ownSettings();
                    auto instance = load (library);
                    for (const auto& [index, normalised] : settings.parameters)
                        instance->getParameters()[index]->setValueNotifyingHost (normalised);
                    auto xml = xmlOf (savedBlock (*instance));
                    if (xml == nullptr)
                        return juce::String ("the plug-in saves no readable state");
                    xml->setAttribute ("calibration", settings.calibration);
                    xml->setAttribute ("analysed", 1);
                    juce::MemoryBlock edited;
                    juce::AudioProcessor::copyXmlToBinary (*xml, edited);
                    restoreBlock (*instance, edited);

                    const auto block = savedBlock (*instance);
                    juce::Array<juce::var> values;
                    for (auto* param : instance->getParameters())
                        values.add (param->getValue());

                    int latency = -1;
                    const auto output = renderAligned (*instance, readWav (inputFile (folder)), rate, blockSize, &latency);

                    auto record = std::make_unique<juce::DynamicObject>();
                    record->setProperty ("latency", latency);
                    record->setProperty ("parameters", values);
                    const auto stateFile = folder.getChildFile (name + "-state.bin");
                    if (! stateFile.replaceWithData (block.getData(), block.getSize())
                        || ! folder.getChildFile (name + "-host.json").replaceWithText (juce::JSON::toString (juce::var (record.release())))
                        || ! writeWav (folder.getChildFile (name + "-output.wav"), output))
                        return "cannot write into " + folder.getFullPathName();
                    return juce::String();
                });
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
#if QUORVEL_HOST_CHECK_X11
    quorvel::test::ignoreXErrors();
#endif

    juce::StringArray positional;
    juce::String compare, write;
    bool withHostChecks = false;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "--host-checks")
            withHostChecks = true;
        else if (arg == "--compare" && i + 1 < argc)
            compare = argv[++i];
        else if (arg == "--write" && i + 1 < argc)
            write = argv[++i];
        else
            positional.add (arg);
    }
    if (positional.size() != 2 || (! withHostChecks && compare.isEmpty() && write.isEmpty()))
    {
        std::cerr << "usage: quorvel_host_check LIBRARY FOLDER [--host-checks] [--compare NAME] [--write NAME]" << std::endl;
        return 2;
    }

    const juce::File library (juce::File::getCurrentWorkingDirectory().getChildFile (positional[0]));
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (positional[1]));
    folder.createDirectory();

    Checks checks;
    if (withHostChecks)
        hostChecks (checks, library);
    if (compare.isNotEmpty())
        compareWith (checks, library, folder, compare);
    if (write.isNotEmpty())
        writeOwn (checks, library, folder, write);

    std::cout << checks.passed << " passed, " << checks.failed << " failed" << std::endl;
    return checks.failed == 0 ? 0 : 1;
}

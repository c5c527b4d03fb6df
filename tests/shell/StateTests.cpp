#include "shell/ParameterIds.h"
#include "support/BadSettings.h"
#include "support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace quorvel;
using test::ProcessorHarness;

namespace
{
juce::MemoryBlock blockFromXml (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    const auto xml = juce::parseXML (xmlText);
    EXPECT_NE (xml, nullptr) << xmlText;
    if (xml != nullptr)
        juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

void restore (QuorvelProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

float param (QuorvelProcessor& p, const char* id)
{
    return p.getParameterTree().getRawParameterValue (id)->load();
}
} // namespace

TEST (SavedState, ByteLayoutOfAFreshPlugin)
{
    QuorvelProcessor p;
    juce::MemoryBlock block;
    p.getStateInformation (block);

    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes), 4), "VC2!");
    const auto length = (juce::uint32) bytes[4] | ((juce::uint32) bytes[5] << 8) | ((juce::uint32) bytes[6] << 16) | ((juce::uint32) bytes[7] << 24);
    EXPECT_EQ (length, block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + 8), (int) length);
    EXPECT_FALSE (text.containsChar ('\n'));
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <QuorvelState calibration=\"-18.0\" analysed=\"0\">")) << text;

    const char* order[] = { "amount", "bass", "bypass",   "ceiling", "deess",  "dynamics", "highpass", "input",
                            "match",  "mids", "presence", "style",   "target", "treble",   "width" };
    int position = 0;
    for (const auto* id : order)
    {
        const auto next = text.indexOf (position, "<PARAM id=\"" + juce::String (id) + "\"");
        EXPECT_GT (next, position) << id;
        position = next;
    }
    EXPECT_TRUE (text.contains ("<PARAM id=\"style\" value=\"1.0\"/>"));
    EXPECT_TRUE (text.contains ("<PARAM id=\"target\" value=\"-14.0\"/>"));
}

TEST (SavedState, RoundTripOfEverything)
{
    ProcessorHarness source;
    const std::pair<const char*, float> values[] = {
        { ParamIds::input, -3.4f },  { ParamIds::amount, 55.5f },   { ParamIds::dynamics, 42.1f }, { ParamIds::width, 137.2f },
        { ParamIds::target, -9.3f }, { ParamIds::ceiling, -0.3f },  { ParamIds::bass, 1.7f },      { ParamIds::mids, -2.2f },
        { ParamIds::treble, 0.9f },  { ParamIds::presence, -5.1f }, { ParamIds::deess, 12.3f },    { ParamIds::highpass, 63.0f },
        { ParamIds::style, 2.0f },   { ParamIds::match, 1.0f },     { ParamIds::bypass, 1.0f },
    };
    for (const auto& [id, value] : values)
        source.set (id, value);

    // A calibration and flag as an analysis leaves them, and a ceiling margin as quorvel-master
    // saves it, via a state that carries them.
    restore (*source, blockFromXml ("<QuorvelState calibration=\"-23.456789\" analysed=\"1\" ceilingMargin=\"0.35\"/>"));
    juce::MemoryBlock block;
    source->getStateInformation (block);

    ProcessorHarness target;
    restore (*target, block);
    for (const auto& [id, value] : values)
        EXPECT_NEAR (param (*target, id), value, 1.0e-4f) << id;

    // Every value reaches the sound under its own name: two rows of the table swapped (bass and
    // mids share range and default) would carry one knob's value into the other's filter.
    const auto s = target->snapshotSettings();
    const std::pair<const char*, float> byName[] = {
        { "input", s.input },
        { "amount", s.amount },
        { "dynamics", s.dynamics },
        { "width", s.width },
        { "target", s.target },
        { "ceiling", s.ceiling },
        { "bass", s.bass },
        { "mids", s.mids },
        { "treble", s.treble },
        { "presence", s.presence },
        { "deess", s.deess },
        { "highpass", s.highpass },
        { "style", (float) s.style },
        { "match", s.match ? 1.0f : 0.0f },
        { "bypass", s.bypass ? 1.0f : 0.0f },
    };
    ASSERT_EQ (std::size (byName), std::size (values));
    for (const auto& [id, value] : values)
    {
        const auto* read = std::find_if (std::begin (byName), std::end (byName), [id = id] (const auto& f) { return juce::String (f.first) == id; });
        ASSERT_NE (read, std::end (byName)) << id;
        EXPECT_NEAR (read->second, value, 1.0e-4f) << id << " in the block's settings";
    }
    EXPECT_EQ (target->getCalibration(), -23.456789f);
    EXPECT_TRUE (target->isAnalysed());
    EXPECT_EQ (target->snapshotSettings().calibration, -23.456789f);
    EXPECT_EQ (target->getCeilingMargin(), 0.35f);
    EXPECT_EQ (target->snapshotSettings().ceilingMargin, 0.35f);
    EXPECT_NEAR (param (*target, ParamIds::ceiling), -0.3f, 1.0e-4f) << "the margin leaves the user's ceiling alone";

    // Without a margin the state says nothing of it, as states always did.
    restore (*target, blockFromXml ("<QuorvelState calibration=\"-20\"/>"));
    juce::MemoryBlock without;
    target->getStateInformation (without);
    EXPECT_EQ (target->getCeilingMargin(), 0.0f);
    EXPECT_FALSE (juce::AudioProcessor::getXmlFromBinary (without.getData(), (int) without.getSize())->hasAttribute ("ceilingMargin"));
}

TEST (SavedState, UnreadableBlocksChangeAndCancelNothing)
{
    ProcessorHarness h;
    h.set (ParamIds::bass, 2.0f);
    ASSERT_TRUE (h->requestAnalysis());
    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    juce::MidiBuffer midi;
    h->processBlock (block, midi);
    ASSERT_EQ (h->getAnalysisState(), (int) AnalysisState::listening);

    juce::MemoryBlock valid;
    {
        QuorvelProcessor other;
        other.getStateInformation (valid);
    }

    std::vector<std::pair<std::string, juce::MemoryBlock>> bad;
    bad.push_back ({ "garbage", juce::MemoryBlock ("not a plug-in state at all, just text", 37) });
    bad.push_back ({ "truncated", juce::MemoryBlock (valid.getData(), valid.getSize() / 2) });
    bad.push_back ({ "eight bytes", juce::MemoryBlock (valid.getData(), 8) });
    bad.push_back ({ "empty", juce::MemoryBlock() });
    bad.push_back ({ "other root", blockFromXml ("<OtherPluginState calibration=\"-5\"><PARAM id=\"bass\" value=\"-6\"/></OtherPluginState>") });
    auto invalidUtf8 = valid; // bytes that are no UTF-8 inside the text (found by fuzzing)
    for (size_t i = 11; i < 60; ++i)
        invalidUtf8[i] = (char) 0xff;
    bad.push_back ({ "invalid UTF-8", invalidUtf8 });
    auto zeroLength = valid;
    zeroLength[4] = zeroLength[5] = zeroLength[6] = zeroLength[7] = 0;
    bad.push_back ({ "zero length field", zeroLength });
    // A processing instruction inside an element followed by text: the framework's XML reader
    // would never return (found by fuzzing).
    const juce::String innerInstruction (
        "<?xml version=\"1.0\"?> <QuorvelState calibration=\"-5\"><?pi x?>s<PARAM id=\"bass\" value=\"-6\"/></QuorvelState>");
    juce::MemoryBlock instruction;
    instruction.append ("VC2!", 4);
    const auto textLength = (juce::uint32) innerInstruction.getNumBytesAsUTF8() + 1;
    instruction.append (&textLength, 4); // little-endian on every platform we build for
    instruction.append (innerInstruction.toRawUTF8(), innerInstruction.getNumBytesAsUTF8() + 1);
    bad.push_back ({ "processing instruction inside an element", instruction });

    for (const auto& [name, data] : bad)
    {
        SCOPED_TRACE (name);
        restore (*h, data);
        EXPECT_EQ (param (*h, ParamIds::bass), 2.0f);
        EXPECT_EQ (h->getCalibration(), -18.0f);
        EXPECT_EQ (h->getAnalysisState(), (int) AnalysisState::listening);
    }
    h->setStateInformation (nullptr, 0);
    EXPECT_EQ (h->getAnalysisState(), (int) AnalysisState::listening);

    // A root tag that differs only in letter case is ours.
    restore (*h, blockFromXml ("<quorvelstate calibration=\"-20\"/>"));
    EXPECT_EQ (h->getCalibration(), -20.0f);
    EXPECT_EQ (h->getAnalysisState(), (int) AnalysisState::cancelled);
}

TEST (SavedState, CalibrationFlagAndCeilingMarginAreReadDefensively)
{
    struct Case
    {
        const char* attributes;
        float calibration;
        bool analysed;
        float margin = 0.0f;
    };
    const Case cases[] = {
        { "", -18.0f, false },
        { "calibration=\"40\"", 12.0f, false },
        { "calibration=\"-90\"", -65.0f, false },
        { "calibration=\"abc\"", 0.0f, false },
        { "calibration=\"1e999\"", -18.0f, false },
        { "calibration=\"-1e999\"", -18.0f, false },
        { "calibration=\"1e39\"", -18.0f, false }, // finite as a double, infinite as a float
        { "analysed=\"1\"", -18.0f, true },
        { "analysed=\"true\"", -18.0f, true },
        { "analysed=\"yes\"", -18.0f, true },
        { "analysed=\" TRUE \"", -18.0f, true },
        { "analysed=\"0\"", -18.0f, false },
        { "analysed=\"no\"", -18.0f, false },
        { "ceilingMargin=\"0.3\"", -18.0f, false, 0.3f },
        { "ceilingMargin=\"-2\"", -18.0f, false, 0.0f },
        { "ceilingMargin=\"40\"", -18.0f, false, 6.0f },
        { "ceilingMargin=\"nan\"", -18.0f, false, 0.0f },
        { "ceilingMargin=\"1e999\"", -18.0f, false, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attributes);
        QuorvelProcessor p;
        restore (p, blockFromXml ("<QuorvelState " + juce::String (c.attributes) + "/>"));
        EXPECT_EQ (p.getCalibration(), c.calibration);
        EXPECT_EQ (p.isAnalysed(), c.analysed);
        EXPECT_EQ (p.getCeilingMargin(), c.margin);
    }
}

TEST (SavedState, MissingParametersKeepTheirValueAndValuelessOnesTakeTheDefault)
{
    QuorvelProcessor p;
    auto& params = p.getParameterTree();
    const auto setReal = [&] (const char* id, float v)
    { params.getParameter (id)->setValueNotifyingHost (params.getParameter (id)->convertTo0to1 (v)); };

    setReal (ParamIds::bass, 3.0f);
    setReal (ParamIds::treble, -4.0f);
    setReal (ParamIds::width, 50.0f);

    restore (p,
             blockFromXml ("<QuorvelState calibration=\"-16\" analysed=\"1\">"
                           "<PARAM id=\"treble\"/>"
                           "<PARAM id=\"width\" value=\"999\"/>"
                           "<PARAM id=\"unknown\" value=\"5\"/>"
                           "</QuorvelState>"));

    EXPECT_EQ (param (p, ParamIds::bass), 3.0f);    // no child: kept
    EXPECT_EQ (param (p, ParamIds::treble), 0.0f);  // child without a value: default
    EXPECT_EQ (param (p, ParamIds::width), 150.0f); // out of range: limited

    // Unknown children survive into the next save.
    juce::MemoryBlock block;
    p.getStateInformation (block);
    EXPECT_TRUE (juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9).contains ("id=\"unknown\""));
}

TEST (SavedState, RestoreBeforePrepareShowsTheSavedMaster)
{
    QuorvelProcessor p;
    restore (p, blockFromXml ("<QuorvelState calibration=\"-17\" analysed=\"1\"/>"));
    EXPECT_EQ (p.getAnalysisState(), (int) AnalysisState::idle);

    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (juce::AudioChannelSet::stereo());
    layout.outputBuses.add (juce::AudioChannelSet::stereo());
    p.setBusesLayout (layout);
    p.prepareToPlay (48000.0, 512);
    EXPECT_EQ (p.getAnalysisState(), (int) AnalysisState::idle);
    EXPECT_TRUE (p.isAnalysed());
    EXPECT_EQ (p.getCalibration(), -17.0f);
}

TEST (SavedState, BadParameterValuesNeverReachTheSound)
{
    // A state whose parameter value is not a number, infinite or huge: the parameter keeps its
    // value (not a number) or takes the nearest end of its range, and the plug-in plays on.
    for (const auto& setting : test::guardedSettings)
    {
        for (const auto& bad : test::badValues)
        {
            ProcessorHarness disturbed, clean;
            const auto applyBad = [&] (juce::AudioProcessor& p)
            {
                juce::MemoryBlock block;
                p.getStateInformation (block);
                auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
                ASSERT_NE (xml, nullptr);
                auto* child = xml->getChildByAttribute ("id", setting.id);
                ASSERT_NE (child, nullptr);
                child->setAttribute ("value", bad.text);
                juce::AudioProcessor::copyXmlToBinary (*xml, block);
                p.setStateInformation (block.getData(), (int) block.getSize());
            };
            const auto apply = [&] (juce::AudioProcessor& p, float value)
            {
                auto* parameter = dynamic_cast<QuorvelProcessor&> (p).getParameterTree().getParameter (setting.id);
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
            };
            const auto read = [&] (juce::AudioProcessor& p) { return param (dynamic_cast<QuorvelProcessor&> (p), setting.id); };

            test::expectRecoveryFromBadValue (*disturbed, *clean, setting, bad, applyBad, apply, read);
        }
    }
}

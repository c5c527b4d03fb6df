// The bundle's turtle files: manifest.ttl, dsp.ttl (the plug-in and its ports) and ui.ttl (the
// window). Written at build time by JUCE's juce_lv2_helper through the turtle-recall extension
// (Lv2PortAdapter.cpp), from a processor instance, so that names, ranges and defaults are the ones
// a VST3 host sees; the units come from the parameter table (the window shows them, the parameters
// themselves carry none).

#include "lv2/Lv2Ports.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <fstream>
#include <iomanip>
#include <iostream>
#include <locale>
#include <memory>
#include <sstream>
#include <string>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace quorvel::lv2
{
namespace
{
    /** A turtle decimal: always with a point, never in the locale's format. */
    std::string decimal (double value)
    {
        std::ostringstream out;
        out.imbue (std::locale::classic());
        out << std::setprecision (9) << value;
        auto text = out.str();
        if (text.find_first_of (".e") == std::string::npos)
            text += ".0";
        return text;
    }

    std::string quoted (const juce::String& text)
    {
        std::string out = "\"";
        for (const char c : text.toStdString())
        {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        return out + "\"";
    }

    /** The LV2 unit of a parameter's unit string: the standard ones, or the plug-in's own units for
        loudness (LUFS) and true peak (dBTP), which LV2 does not define. */
    std::string unitFor (const char* unit)
    {
        const std::string u = unit != nullptr ? unit : "";
        if (u == "dB")
            return "units:db";
        if (u == "%")
            return "units:pc";
        if (u == "Hz")
            return "units:hz";
        if (u == "LUFS")
            return "plug:lufs";
        if (u == "dBTP")
            return "plug:dbtp";
        return {};
    }

    void writeParameterPort (std::ostream& ttl, const juce::AudioProcessorParameter& parameter, int hostIndex)
    {
        const auto& ranged = dynamic_cast<const juce::RangedAudioParameter&> (parameter);
        const auto& range = ranged.getNormalisableRange();
        const auto* definition = findFloatParameterDefinition (parameterPortId (hostIndex));

        ttl << "\t] , [\n"
               "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
               "\t\tlv2:index "
            << firstParameterPort + static_cast<std::uint32_t> (hostIndex)
            << " ;\n"
               "\t\tlv2:symbol \""
            << parameterPortId (hostIndex)
            << "\" ;\n"
               "\t\tlv2:name "
            << quoted (parameter.getName (1024))
            << " ;\n"
               "\t\tlv2:default "
            << decimal (ranged.convertFrom0to1 (ranged.getDefaultValue()))
            << " ;\n"
               "\t\tlv2:minimum "
            << decimal (range.start)
            << " ;\n"
               "\t\tlv2:maximum "
            << decimal (range.end) << " ;\n";

        if (definition != nullptr)
        {
            if (const auto unit = unitFor (definition->unit); ! unit.empty())
                ttl << "\t\tunits:unit " << unit << " ;\n";

            const bool wholeNumbers = range.interval >= 1.0f && std::floor (range.interval) == range.interval;
            if (wholeNumbers)
                ttl << "\t\tlv2:portProperty lv2:integer ;\n";
            if (range.interval > 0.0f)
                ttl << "\t\tpprop:rangeSteps " << juce::roundToInt ((range.end - range.start) / range.interval) + 1 << " ;\n";
        }
        else if (parameter.isBoolean())
        {
            ttl << "\t\tlv2:portProperty lv2:toggled ;\n";
        }
        else
        {
            // A choice: its entries as labelled whole numbers.
            ttl << "\t\tlv2:portProperty lv2:integer , lv2:enumeration ;\n"
                   "\t\tlv2:scalePoint ";
            const int steps = parameter.getNumSteps();
            for (int i = 0; i < steps; ++i)
                ttl << (i == 0 ? "" : " , ") << "[ rdfs:label "
                    << quoted (parameter.getText (static_cast<float> (i) / static_cast<float> (steps - 1), 1024)) << " ; rdf:value " << i << " ]";
            ttl << " ;\n";
        }
    }

    std::string windowUri()
    {
        return std::string (pluginUri) + parameterUriSeparator + "UI";
    }

    /** What JUCE's window in a host's X11 window needs and offers. */
    std::string describeWindow (juce::AudioProcessor& processor)
    {
        const std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        const bool resizable = editor != nullptr && editor->isResizable();

        return "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
               "@prefix opts: <http://lv2plug.in/ns/ext/options#> .\n"
               "@prefix ui:   <http://lv2plug.in/ns/extensions/ui#> .\n"
               "@prefix urid: <http://lv2plug.in/ns/ext/urid#> .\n"
               "\n"
               "<"
            + windowUri()
            + ">\n"
              "\tlv2:extensionData ui:idleInterface , ui:resize , opts:interface ;\n"
              "\tlv2:requiredFeature ui:idleInterface , urid:map , ui:parent , <http://lv2plug.in/ns/ext/instance-access> ;\n"
              "\tlv2:optionalFeature "
            + std::string (resizable ? "ui:resize" : "ui:noUserResize")
            + " , ui:touch , opts:options ;\n"
              "\topts:supportedOption ui:scaleFactor .\n";
    }

    // The prefixes the description uses.
    void writePrefixes (std::ostream& ttl)
    {
        ttl << "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
               "@prefix bufs:  <http://lv2plug.in/ns/ext/buf-size#> .\n"
               "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
               "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
               "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
               "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
               "@prefix patch: <http://lv2plug.in/ns/ext/patch#> .\n"
               "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
               "@prefix plug:  <"
            << pluginUri << parameterUriSeparator
            << "> .\n"
               "@prefix pprop: <http://lv2plug.in/ns/ext/port-props#> .\n"
               "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
               "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
               "@prefix rsz:   <http://lv2plug.in/ns/ext/resize-port#> .\n"
               "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
               "@prefix time:  <http://lv2plug.in/ns/ext/time#> .\n"
               "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
               "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
               "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n"
               "\n";
    }

    // The units the ports' values are shown in, and the stereo groups of the audio ports.
    void writeUnitsAndGroups (std::ostream& ttl)
    {
        ttl << "plug:lufs\n"
               "\ta units:Unit ;\n"
               "\trdfs:label \"loudness units relative to full scale\" ;\n"
               "\tunits:symbol \"LUFS\" ;\n"
               "\tunits:render \"%.1f LUFS\" .\n"
               "\n"
               "plug:dbtp\n"
               "\ta units:Unit ;\n"
               "\trdfs:label \"decibels true peak\" ;\n"
               "\tunits:symbol \"dBTP\" ;\n"
               "\tunits:render \"%.1f dBTP\" .\n"
               "\n"
               "plug:input_group_1\n"
               "\ta pg:InputGroup , pg:StereoGroup ;\n"
               "\tlv2:name \"Input\" ;\n"
               "\tlv2:symbol \"input_group_1\" .\n"
               "\n"
               "plug:output_group_1\n"
               "\ta pg:OutputGroup , pg:StereoGroup ;\n"
               "\tlv2:name \"Output\" ;\n"
               "\tlv2:symbol \"output_group_1\" .\n"
               "\n";
    }

    // The plug-in itself: its name, maker, version, window, features and extensions; opens its
    // list of ports.
    void writePlugin (std::ostream& ttl, const juce::AudioProcessor& processor)
    {
        const auto version = juce::StringArray::fromTokens (JucePlugin_VersionString, ".", "");
        ttl << "<" << pluginUri
            << ">\n"
               "\ta lv2:Plugin , lv2:DynamicsPlugin , doap:Project ;\n"
               "\tdoap:name "
            << quoted (processor.getName())
            << " ;\n"
               "\tdoap:maintainer [\n"
               "\t\ta foaf:Organization ;\n"
               "\t\tfoaf:name \"" JucePlugin_Manufacturer "\" ;\n"
               "\t\tfoaf:homepage <" JucePlugin_ManufacturerWebsite "> ;\n"
               "\t] ;\n"
               "\tdoap:release [\n"
               "\t\ta doap:Version ;\n"
               "\t\tdoap:revision \"" JucePlugin_VersionString "\" ;\n"
               "\t] ;\n"
               "\tlv2:minorVersion "
            << version[version.size() - 2].getIntValue()
            << " ;\n"
               "\tlv2:microVersion "
            << version[version.size() - 1].getIntValue() << " ;\n";
        if (processor.hasEditor())
            ttl << "\tui:ui <" << windowUri() << "> ;\n";
        ttl << "\tlv2:optionalFeature lv2:hardRTCapable ;\n"
               "\tlv2:requiredFeature urid:map , opts:options , bufs:boundedBlockLength ;\n"
               "\topts:requiredOption bufs:maxBlockLength ;\n"
               "\tlv2:extensionData state:interface ;\n"
               "\tpg:mainInput plug:input_group_1 ;\n"
               "\tpg:mainOutput plug:output_group_1 ;\n"
               "\tlv2:port [\n";
    }

    // The four audio ports, left and right in and out.
    void writeAudioPorts (std::ostream& ttl)
    {
        const char* sides[][4] = { { "lv2:InputPort", "audio_in_", "Audio In ", "plug:input_group_1" },
                                   { "lv2:OutputPort", "audio_out_", "Audio Out ", "plug:output_group_1" } };
        const char* designations[] = { "pg:left", "pg:right" };
        std::uint32_t index = audioIn1;
        for (const auto* side : sides)
        {
            for (int channel = 0; channel < 2; ++channel, ++index)
                ttl << (index == audioIn1 ? "" : "\t] , [\n") << "\t\ta " << side[0]
                    << " , lv2:AudioPort ;\n"
                       "\t\tlv2:index "
                    << index
                    << " ;\n"
                       "\t\tlv2:symbol \""
                    << side[1] << channel + 1
                    << "\" ;\n"
                       "\t\tlv2:name \""
                    << side[2] << channel + 1
                    << "\" ;\n"
                       "\t\tpg:group "
                    << side[3]
                    << " ;\n"
                       "\t\tlv2:designation "
                    << designations[channel] << " ;\n";
        }
    }

    // The ports a host uses: the two event ports, the latency, free-wheeling and enabled.
    void writeHostPorts (std::ostream& ttl, int eventBytes)
    {
        ttl << "\t] , [\n"
               "\t\ta lv2:InputPort , atom:AtomPort ;\n"
               "\t\tatom:bufferType atom:Sequence ;\n"
               "\t\tatom:supports time:Position ;\n"
               "\t\trsz:minimumSize "
            << eventBytes
            << " ;\n"
               "\t\tlv2:designation lv2:control ;\n"
               "\t\tlv2:index "
            << atomIn
            << " ;\n"
               "\t\tlv2:symbol \"in\" ;\n"
               "\t\tlv2:name \"In\" ;\n"
               "\t] , [\n"
               "\t\ta lv2:OutputPort , atom:AtomPort ;\n"
               "\t\tatom:bufferType atom:Sequence ;\n"
               "\t\tatom:supports patch:Message ;\n"
               "\t\trsz:minimumSize "
            << eventBytes
            << " ;\n"
               "\t\tlv2:designation lv2:control ;\n"
               "\t\tlv2:index "
            << atomOut
            << " ;\n"
               "\t\tlv2:symbol \"out\" ;\n"
               "\t\tlv2:name \"Out\" ;\n"
               "\t] , [\n"
               "\t\ta lv2:OutputPort , lv2:ControlPort ;\n"
               "\t\tlv2:designation lv2:latency ;\n"
               "\t\tlv2:index "
            << latency
            << " ;\n"
               "\t\tlv2:symbol \"latency\" ;\n"
               "\t\tlv2:name \"Latency\" ;\n"
               "\t\tlv2:portProperty lv2:reportsLatency , lv2:integer , lv2:connectionOptional , pprop:notOnGUI ;\n"
               "\t\tunits:unit units:frame ;\n"
               "\t] , [\n"
               "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
               "\t\tlv2:designation lv2:freeWheeling ;\n"
               "\t\tlv2:index "
            << freeWheeling
            << " ;\n"
               "\t\tlv2:symbol \"freeWheeling\" ;\n"
               "\t\tlv2:name \"Free Wheeling\" ;\n"
               "\t\tlv2:default 0.0 ;\n"
               "\t\tlv2:minimum 0.0 ;\n"
               "\t\tlv2:maximum 1.0 ;\n"
               "\t\tlv2:portProperty lv2:toggled , lv2:connectionOptional , pprop:notOnGUI ;\n"
               "\t] , [\n"
               "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
               "\t\tlv2:designation lv2:enabled ;\n"
               "\t\tlv2:index "
            << enabled
            << " ;\n"
               "\t\tlv2:symbol \"enabled\" ;\n"
               "\t\tlv2:name \"Enabled\" ;\n"
               "\t\trdfs:comment \"The plug-in's bypass: 0 bypasses it (the Bypass parameter on).\" ;\n"
               "\t\tlv2:default 1.0 ;\n"
               "\t\tlv2:minimum 0.0 ;\n"
               "\t\tlv2:maximum 1.0 ;\n"
               "\t\tlv2:portProperty lv2:toggled , lv2:connectionOptional ;\n";
    }

    std::string describe (const juce::AudioProcessor& processor)
    {
        const auto& parameters = processor.getParameters();
        const int eventBytes = parameters.size() * 72 + 8192;

        std::ostringstream ttl;
        ttl.imbue (std::locale::classic());
        writePrefixes (ttl);
        writeUnitsAndGroups (ttl);
        writePlugin (ttl, processor);
        writeAudioPorts (ttl);
        writeHostPorts (ttl, eventBytes);
        for (int i = 0; i < numParameterPorts; ++i)
            writeParameterPort (ttl, *parameters[i], i);

        ttl << "\t] .\n";
        return ttl.str();
    }
} // namespace

bool writeDescription (const char* libraryPath)
{
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    if (processor == nullptr || processor->getParameters().size() != numParameters)
        return false;

    // The ports follow the processor's parameters in host order, and Bypass comes last.
    for (int i = 0; i < numParameters; ++i)
    {
        const auto* parameter = dynamic_cast<const juce::AudioProcessorParameterWithID*> (processor->getParameters()[i]);
        const auto* expected = i < numParameterPorts ? parameterPortId (i) : ParamIds::bypass;
        if (parameter == nullptr || parameter->paramID != expected)
        {
            std::cerr << "The LV2 ports no longer match the parameters: host index " << i << " is not " << expected << std::endl;
            return false;
        }
    }

    const auto library = juce::File::getCurrentWorkingDirectory().getChildFile (juce::CharPointer_UTF8 (libraryPath));
    const auto binary = juce::URL::addEscapeChars (library.getFileName(), false).toStdString();
    const auto write = [&library] (const char* name, const std::string& text)
    {
        std::ofstream file (library.getSiblingFile (name).getFullPathName().toStdString(), std::ios::trunc);
        file << text;
        file.close();
        return static_cast<bool> (file);
    };

    const std::string manifest = "@prefix lv2:  <http://lv2plug.in/ns/lv2core#> .\n"
                                 "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
                                 "@prefix ui:   <http://lv2plug.in/ns/extensions/ui#> .\n"
                                 "\n"
                                 "<"
        + std::string (pluginUri)
        + ">\n"
          "\ta lv2:Plugin ;\n"
          "\tlv2:binary <"
        + binary
        + "> ;\n"
          "\trdfs:seeAlso <dsp.ttl> .\n"
        + (processor->hasEditor() ? "\n"
                                    "<"
                   + windowUri()
                   + ">\n"
                     "\ta ui:X11UI ;\n"
                     "\tlv2:binary <"
                   + binary
                   + "> ;\n"
                     "\trdfs:seeAlso <ui.ttl> .\n"
                                  : std::string());

    return write ("manifest.ttl", manifest) && write ("dsp.ttl", describe (*processor))
        && (! processor->hasEditor() || write ("ui.ttl", describeWindow (*processor)));
}
} // namespace quorvel::lv2

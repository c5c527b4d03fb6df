// Loads the built Quorvel.lv2 bundle through lilv, as an LV2 host does, and holds it against the
// VST3: the same ports for the same parameters, the same samples for the same settings, and a state
// that a host saves and restores. Nothing here links Quorvel's own code: the bundles are the only way in.

#include "HostedQuorvel.h"
#include "X11HostWindow.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/port-props/port-props.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/units/units.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr const char* pluginUri = "https://www.velloran.com/plugins/quorvel";
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

/** The control port each parameter must have: host index order, as the VST3 lists them. */
struct ExpectedPort
{
    const char* symbol;
    const char* name;
    float minimum, maximum, defaultValue;
    const char* unit; // an LV2 unit URI, or the symbol of the plug-in's own unit
    enum Kind
    {
        continuous,
        wholeNumbers,
        choice,
        toggle
    } kind;
};

const ExpectedPort expectedPorts[] = {
    { "input", "Input trim", -18.0f, 18.0f, 0.0f, LV2_UNITS__db, ExpectedPort::continuous },
    { "amount", "Mastering amount", 0.0f, 100.0f, 100.0f, LV2_UNITS__pc, ExpectedPort::continuous },
    { "dynamics", "Dynamics", 0.0f, 100.0f, 25.0f, LV2_UNITS__pc, ExpectedPort::continuous },
    { "width", "Stereo width", 0.0f, 150.0f, 100.0f, LV2_UNITS__pc, ExpectedPort::continuous },
    { "target", "Target loudness", -20.0f, -6.0f, -14.0f, "LUFS", ExpectedPort::continuous },
    { "ceiling", "Output ceiling", -6.0f, 0.0f, -1.0f, "dBTP", ExpectedPort::continuous },
    { "bass", "Bass", -6.0f, 6.0f, 0.0f, LV2_UNITS__db, ExpectedPort::continuous },
    { "mids", "Mids", -6.0f, 6.0f, 0.0f, LV2_UNITS__db, ExpectedPort::continuous },
    { "treble", "Treble", -6.0f, 6.0f, 0.0f, LV2_UNITS__db, ExpectedPort::continuous },
    { "presence", "Presence", -6.0f, 6.0f, 0.0f, LV2_UNITS__db, ExpectedPort::continuous },
    { "deess", "De-esser", 0.0f, 100.0f, 0.0f, LV2_UNITS__pc, ExpectedPort::continuous },
    { "highpass", "High pass", 20.0f, 80.0f, 20.0f, LV2_UNITS__hz, ExpectedPort::wholeNumbers },
    { "style", "Character", 0.0f, 2.0f, 1.0f, nullptr, ExpectedPort::choice },
    { "match", "Gain match", 0.0f, 1.0f, 0.0f, nullptr, ExpectedPort::toggle },
};
constexpr int numParameterPorts = 14;

/** Settings away from the defaults, on the parameters' 0.1 grid, by port symbol. */
const std::pair<const char*, float> turnedSettings[] = {
    { "input", 4.5f },    { "amount", 75.0f },   { "dynamics", 60.0f }, { "width", 120.0f }, { "target", -11.0f },
    { "ceiling", -1.5f }, { "bass", 3.0f },      { "mids", -1.5f },     { "treble", 1.5f },  { "presence", -3.0f },
    { "deess", 25.0f },   { "highpass", 35.0f }, { "style", 0.0f },     { "match", 1.0f },
};

//==============================================================================
/** The URID map and unmap a host gives its plug-ins. */
class UridMap
{
public:
    UridMap()
    {
        map.handle = this;
        map.map = [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*> (h)->toUrid (uri); };
        unmap.handle = this;
        unmap.unmap = [] (LV2_URID_Unmap_Handle h, LV2_URID urid) { return static_cast<UridMap*> (h)->toUri (urid); };
    }

    LV2_URID toUrid (const char* uri)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto [it, added] = ids.emplace (uri, static_cast<LV2_URID> (uris.size() + 1));
        if (added)
            uris.push_back (std::make_unique<std::string> (uri));
        return it->second;
    }

    const char* toUri (LV2_URID urid)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return urid >= 1 && urid <= uris.size() ? uris[urid - 1]->c_str() : nullptr;
    }

    LV2_URID_Map map {};
    LV2_URID_Unmap unmap {};

private:
    std::mutex mutex;
    std::map<std::string, LV2_URID> ids;
    std::vector<std::unique_ptr<std::string>> uris;
};

/** A lilv world holding the built bundle, the LV2 features a host offers, and node shorthands. */
class Lv2World
{
public:
    Lv2World()
    {
        world = lilv_world_new();
        LilvNode* bundle = lilv_new_file_uri (world, nullptr, (juce::String (QUORVEL_LV2_BUNDLE) + "/").toRawUTF8());
        lilv_world_load_bundle (world, bundle);
        lilv_node_free (bundle);

        LilvNode* uri = lilv_new_uri (world, pluginUri);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        lilv_node_free (uri);

        maxBlock = blockSize;
        minBlock = 0;
        const auto intType = urids.toUrid (LV2_ATOM__Int);
        options[0] = { LV2_OPTIONS_INSTANCE, 0, urids.toUrid (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &maxBlock };
        options[1] = { LV2_OPTIONS_INSTANCE, 0, urids.toUrid (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), intType, &minBlock };
        options[2] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };

        featureList[0] = { LV2_URID__map, &urids.map };
        featureList[1] = { LV2_URID__unmap, &urids.unmap };
        featureList[2] = { LV2_OPTIONS__options, options };
        featureList[3] = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        for (int i = 0; i < 4; ++i)
            features[i] = &featureList[i];
        features[4] = nullptr;
    }

    ~Lv2World()
    {
        for (auto* node : nodes)
            lilv_node_free (node);
        lilv_world_free (world);
    }

    /** A node for a URI, freed with the world. */
    const LilvNode* node (const char* uri)
    {
        nodes.push_back (lilv_new_uri (world, uri));
        return nodes.back();
    }

    /** The one value of a property of a subject, as text (empty when missing). */
    std::string valueOf (const LilvNode* subject, const char* property)
    {
        LilvNode* value = lilv_world_get (world, subject, node (property), nullptr);
        std::string text = value != nullptr ? lilv_node_as_string (value) : "";
        lilv_node_free (value);
        return text;
    }

    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    UridMap urids;
    const LV2_Feature* const* getFeatures() const { return features; }

private:
    int32_t maxBlock, minBlock;
    LV2_Options_Option options[3];
    LV2_Feature featureList[4];
    const LV2_Feature* features[5];
    std::vector<LilvNode*> nodes;
};

//==============================================================================
/** One running instance with every port connected, as a host runs it in blocks of at most 512 frames.
    Made with instantiateOnly, it waits for connectPorts() and activate(), for a host's own order. */
class Lv2Instance
{
public:
    enum Start
    {
        connectAndActivate,
        instantiateOnly
    };

    explicit Lv2Instance (Lv2World& w, Start start = connectAndActivate)
        : world (w)
    {
        instance = lilv_plugin_instantiate (world.plugin, rate, world.getFeatures());
        if (instance == nullptr)
            return;

        // The ports hold their defaults, as a host starts them.
        const auto numPorts = lilv_plugin_get_num_ports (world.plugin);
        values.assign (numPorts, 0.0f);
        lilv_plugin_get_port_ranges_float (world.plugin, nullptr, nullptr, values.data());
        for (auto& channel : audio)
            channel.assign (blockSize, 0.0f);
        for (uint32_t i = 0; i < numPorts; ++i)
            symbols[lilv_node_as_string (lilv_port_get_symbol (world.plugin, lilv_plugin_get_port_by_index (world.plugin, i)))] = i;

        if (start == connectAndActivate)
        {
            connectPorts();
            activate();
        }
    }

    ~Lv2Instance()
    {
        if (instance != nullptr)
        {
            if (active)
                lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }
    }

    void connectPorts()
    {
        static const std::map<std::string, int> audioPorts { { "audio_in_1", 0 }, { "audio_in_2", 1 }, { "audio_out_1", 2 }, { "audio_out_2", 3 } };
        for (const auto& [symbol, index] : symbols)
        {
            void* data = &values[index];
            if (const auto audioPort = audioPorts.find (symbol); audioPort != audioPorts.end())
                data = audio[audioPort->second].data();
            else if (symbol == "in")
                data = eventsIn.data();
            else if (symbol == "out")
                data = eventsOut.data();
            lilv_instance_connect_port (instance, index, data);
        }
    }

    void activate()
    {
        lilv_instance_activate (instance);
        active = true;
    }

    bool loaded() const { return instance != nullptr; }
    LilvInstance* get() const { return instance; }

    float& port (const char* symbol) { return values.at (symbols.at (symbol)); }

    /** Changes a parameter at the next block without its port moving, as a change made inside the
        plug-in does: a patch message on the atom input, which JUCE's wrapper applies as the plug-in's
        own parameter change. */
    void changeParameterInside (const char* id, float value) { insideChanges.emplace_back (id, value); }

    /** One block of up to 512 frames, two channels in place. */
    void run (const float* left, const float* right, float* outLeft, float* outRight, int frames)
    {
        std::copy (left, left + frames, audio[0].begin());
        std::copy (right, right + frames, audio[1].begin());

        auto& urids = world.urids;
        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, &urids.map);
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<uint8_t*> (eventsIn.data()), eventsIn.size() * sizeof (eventsIn[0]));
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        for (const auto& [id, value] : insideChanges)
        {
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &object, 0, urids.toUrid (LV2_PATCH__Set));
            lv2_atom_forge_key (&forge, urids.toUrid (LV2_PATCH__property));
            lv2_atom_forge_urid (&forge, urids.toUrid ((std::string (pluginUri) + ":" + id).c_str()));
            lv2_atom_forge_key (&forge, urids.toUrid (LV2_PATCH__value));
            lv2_atom_forge_float (&forge, value);
            lv2_atom_forge_pop (&forge, &object);
        }
        lv2_atom_forge_pop (&forge, &sequence);
        insideChanges.clear();

        auto* out = reinterpret_cast<LV2_Atom_Sequence*> (eventsOut.data());
        out->atom.type = world.urids.toUrid (LV2_ATOM__Chunk);
        out->atom.size = static_cast<uint32_t> (eventsOut.size() * sizeof (eventsOut[0]) - sizeof (LV2_Atom));

        lilv_instance_run (instance, static_cast<uint32_t> (frames));
        std::copy (audio[2].begin(), audio[2].begin() + frames, outLeft);
        std::copy (audio[3].begin(), audio[3].begin() + frames, outRight);
    }

    /** An event the plug-in wrote on its atom output: its type, and for an object its object type and
        the patch:property it names, as URIs (empty where there is none). */
    struct OutputEvent
    {
        std::string type, objectType, property;
    };

    /** The events on the atom output after the last block; a malformed sequence fails the test. */
    std::vector<OutputEvent> outputEvents()
    {
        auto& urids = world.urids;
        const auto* out = reinterpret_cast<const LV2_Atom_Sequence*> (eventsOut.data());
        std::vector<OutputEvent> events;
        if (out->atom.type != urids.toUrid (LV2_ATOM__Sequence) || out->atom.size < sizeof (LV2_Atom_Sequence_Body)
            || out->atom.size > eventsOut.size() * sizeof (eventsOut[0]) - sizeof (LV2_Atom))
        {
            ADD_FAILURE() << "the atom output holds no sequence";
            return events;
        }

        const auto* body = reinterpret_cast<const uint8_t*> (&out->body);
        for (uint32_t at = sizeof (LV2_Atom_Sequence_Body); at < out->atom.size;)
        {
            const auto* event = reinterpret_cast<const LV2_Atom_Event*> (body + at);
            if (out->atom.size - at < sizeof (LV2_Atom_Event) || out->atom.size - at - sizeof (LV2_Atom_Event) < event->body.size)
            {
                ADD_FAILURE() << "an event runs past the end of the atom output's sequence";
                break;
            }

            OutputEvent described { urids.toUri (event->body.type) != nullptr ? urids.toUri (event->body.type) : "?", {}, {} };
            if (event->body.type == urids.toUrid (LV2_ATOM__Object))
            {
                const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
                if (const auto* otype = urids.toUri (object->body.otype))
                    described.objectType = otype;
                const LV2_Atom* property = nullptr;
                lv2_atom_object_get (object, urids.toUrid (LV2_PATCH__property), &property, 0);
                if (property != nullptr && property->type == urids.toUrid (LV2_ATOM__URID))
                    if (const auto* uri = urids.toUri (reinterpret_cast<const LV2_Atom_URID*> (property)->body))
                        described.property = uri;
            }
            events.push_back (described);
            at += lv2_atom_pad_size (static_cast<uint32_t> (sizeof (LV2_Atom_Event) + event->body.size));
        }
        return events;
    }

    /** The input in 512-frame blocks followed by silence for the latency, and the latency removed:
        the output aligned with the input. The latency the latency port reported goes to latencyOut. */
    juce::AudioBuffer<float> renderAligned (const juce::AudioBuffer<float>& input, int* latencyOut = nullptr)
    {
        const int length = input.getNumSamples();
        juce::AudioBuffer<float> output (2, length + 48000);
        juce::AudioBuffer<float> padded (2, output.getNumSamples());
        padded.clear();
        for (int ch = 0; ch < 2; ++ch)
            padded.copyFrom (ch, 0, input, ch, 0, length);

        int latency = -1;
        for (int start = 0; latency < 0 || start < length + latency; start += blockSize)
        {
            const int n = std::min (blockSize, output.getNumSamples() - start);
            run (padded.getReadPointer (0, start), padded.getReadPointer (1, start), output.getWritePointer (0, start),
                 output.getWritePointer (1, start), n);
            latency = static_cast<int> (port ("latency"));
        }

        juce::AudioBuffer<float> aligned (2, length);
        for (int ch = 0; ch < 2; ++ch)
            aligned.copyFrom (ch, 0, output, ch, latency, length);
        if (latencyOut != nullptr)
            *latencyOut = latency;
        return aligned;
    }

    /** The plug-in's own saved block, through its state interface as a host saves it. */
    juce::MemoryBlock savedBlock()
    {
        struct Store
        {
            UridMap& urids;
            juce::String text;
        } store { world.urids, {} };
        const auto* state = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
        if (state == nullptr)
            return {};

        state->save (
            lilv_instance_get_handle (instance),
            [] (LV2_State_Handle h, uint32_t, const void* value, size_t size, uint32_t type, uint32_t) -> LV2_State_Status
            {
                auto& s = *static_cast<Store*> (h);
                const auto* chars = static_cast<const char*> (value);
                if (type == s.urids.toUrid (LV2_ATOM__String))
                    s.text = juce::String::fromUTF8 (chars, static_cast<int> (strnlen (chars, size)));
                return LV2_STATE_SUCCESS;
            },
            &store, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, world.getFeatures());
        juce::MemoryBlock block;
        block.fromBase64Encoding (store.text);
        return block;
    }

    /** Hands the plug-in a saved block through its state interface, as a host restores it. */
    void restoreBlock (const juce::MemoryBlock& block)
    {
        struct Retrieve
        {
            UridMap& urids;
            std::string text;
        } retrieve { world.urids, block.toBase64Encoding().toStdString() };
        const auto* state = static_cast<const LV2_State_Interface*> (lilv_instance_get_extension_data (instance, LV2_STATE__interface));
        ASSERT_NE (state, nullptr);

        const auto status = state->restore (
            lilv_instance_get_handle (instance),
            [] (LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void*
            {
                auto& r = *static_cast<Retrieve*> (h);
                if (std::string (r.urids.toUri (key)) != std::string (pluginUri) + ":StateString")
                    return nullptr;
                *size = r.text.size() + 1;
                *type = r.urids.toUrid (LV2_ATOM__String);
                *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
                return r.text.c_str();
            },
            &retrieve, 0, world.getFeatures());
        EXPECT_EQ (status, LV2_STATE_SUCCESS);
    }

private:
    Lv2World& world;
    LilvInstance* instance = nullptr;
    bool active = false;
    std::vector<float> values;
    std::vector<float> audio[4];
    std::vector<uint64_t> eventsIn = std::vector<uint64_t> (16384 / 8);
    std::vector<uint64_t> eventsOut = std::vector<uint64_t> (65536 / 8);
    std::map<std::string, uint32_t> symbols;
    std::vector<std::pair<std::string, float>> insideChanges;
};

//==============================================================================
/** The VST3 with the same settings, as a VST3 host sets them: normalised values. */
std::unique_ptr<juce::AudioPluginInstance> vst3With (const std::vector<std::pair<const char*, float>>& settings)
{
    auto instance = quorvel::test::instantiateQuorvel (rate, blockSize);
    if (instance == nullptr)
        return instance;

    for (const auto& [symbol, value] : settings)
        for (int i = 0; i < numParameterPorts; ++i)
            if (std::string (expectedPorts[i].symbol) == symbol)
                instance->getParameters()[i]->setValueNotifyingHost ((value - expectedPorts[i].minimum)
                                                                     / (expectedPorts[i].maximum - expectedPorts[i].minimum));
    return instance;
}

std::vector<std::pair<const char*, float>> allTurned()
{
    return { std::begin (turnedSettings), std::end (turnedSettings) };
}

void expectSameSamples (const juce::AudioBuffer<float>& lv2, const juce::AudioBuffer<float>& vst3)
{
    ASSERT_EQ (lv2.getNumSamples(), vst3.getNumSamples());
    // Two silent renderings would match without proving anything.
    ASSERT_GT (lv2.getRMSLevel (0, 0, lv2.getNumSamples()), 1.0e-3f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < lv2.getNumSamples(); ++i)
            ASSERT_EQ (lv2.getSample (ch, i), vst3.getSample (ch, i)) << "channel " << ch << " @ " << i;
}

/** The value of one parameter in a saved block (the PARAM child with that id). */
double savedValue (const juce::MemoryBlock& block, const char* id)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    const auto* param = xml != nullptr ? xml->getChildByAttribute ("id", id) : nullptr;
    return param != nullptr ? param->getDoubleAttribute ("value") : std::nan ("");
}

/** A saved block with its XML changed by `edit`. */
template <typename Edit>
juce::MemoryBlock editedBlock (const juce::MemoryBlock& block, Edit&& edit)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    if (xml == nullptr)
    {
        ADD_FAILURE() << "the saved block holds no state";
        return {};
    }
    edit (*xml);
    juce::MemoryBlock edited;
    juce::AudioProcessor::copyXmlToBinary (*xml, edited);
    return edited;
}

class HostedLv2 : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_NE (world.plugin, nullptr) << "no " << pluginUri << " in " << QUORVEL_LV2_BUNDLE; }

    const LilvNode* lilvSymbol (const char* symbol)
    {
        symbolNodes.push_back (std::unique_ptr<LilvNode, void (*) (LilvNode*)> (lilv_new_string (world.world, symbol), lilv_node_free));
        return symbolNodes.back().get();
    }

    Lv2World world;
    std::vector<std::unique_ptr<LilvNode, void (*) (LilvNode*)>> symbolNodes;
};
} // namespace

TEST_F (HostedLv2, ManifestAndDescriptionParseIntoOneVerifiedPlugin)
{
    EXPECT_TRUE (lilv_plugin_verify (world.plugin));
    LilvNode* name = lilv_plugin_get_name (world.plugin);
    EXPECT_STREQ (lilv_node_as_string (name), "Quorvel");
    lilv_node_free (name);
    LilvNode* author = lilv_plugin_get_author_name (world.plugin);
    ASSERT_NE (author, nullptr);
    EXPECT_STREQ (lilv_node_as_string (author), "Velloran");
    lilv_node_free (author);
    EXPECT_TRUE (
        lilv_world_ask (world.world, lilv_plugin_get_uri (world.plugin), world.node (LILV_NS_RDF "type"), world.node (LV2_CORE__DynamicsPlugin)));

    // The library inside the bundle is the one this build made.
    char* binary = lilv_file_uri_parse (lilv_node_as_uri (lilv_plugin_get_library_uri (world.plugin)), nullptr);
    EXPECT_TRUE (juce::File (binary).existsAsFile()) << binary;
    EXPECT_EQ (juce::File (binary).getParentDirectory(), juce::File (QUORVEL_LV2_BUNDLE));

    for (const auto* feature : { LV2_URID__map, LV2_OPTIONS__options, LV2_BUF_SIZE__boundedBlockLength })
        EXPECT_TRUE (lilv_nodes_contains (lilv_plugin_get_required_features (world.plugin), world.node (feature))) << feature;
    EXPECT_TRUE (lilv_plugin_has_extension_data (world.plugin, world.node (LV2_STATE__interface)));

    // The window, as an X11 UI in the same library that reaches the instance directly.
    LilvUIs* uis = lilv_plugin_get_uis (world.plugin);
    ASSERT_EQ (lilv_uis_size (uis), 1u);
    const LilvUI* ui = lilv_uis_get (uis, lilv_uis_begin (uis));
    EXPECT_TRUE (lilv_ui_is_a (ui, world.node (LV2_UI__X11UI)));
    char* uiBinary = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_binary_uri (ui)), nullptr);
    EXPECT_STREQ (uiBinary, binary);
    // A host reads the window's own file (ui.ttl) when it is about to open it.
    EXPECT_GT (lilv_world_load_resource (world.world, lilv_ui_get_uri (ui)), 0);
    LilvNodes* uiFeatures = lilv_world_find_nodes (world.world, lilv_ui_get_uri (ui), world.node (LV2_CORE__requiredFeature), nullptr);
    EXPECT_TRUE (lilv_nodes_contains (uiFeatures, world.node ("http://lv2plug.in/ns/ext/instance-access")));
    EXPECT_TRUE (lilv_nodes_contains (uiFeatures, world.node (LV2_UI__parent)));
    lilv_nodes_free (uiFeatures);
    lilv_free (uiBinary);
    lilv_free (binary);
    lilv_uis_free (uis);
}

TEST_F (HostedLv2, PortsAreTheParametersWithRangesDefaultsAndUnits)
{
    const auto* audio = world.node (LV2_CORE__AudioPort);
    const auto* control = world.node (LV2_CORE__ControlPort);
    const auto* input = world.node (LV2_CORE__InputPort);
    const auto* output = world.node (LV2_CORE__OutputPort);
    EXPECT_EQ (lilv_plugin_get_num_ports_of_class (world.plugin, audio, input, nullptr), 2u);
    EXPECT_EQ (lilv_plugin_get_num_ports_of_class (world.plugin, audio, output, nullptr), 2u);
    // The parameters, the enabled port and the free-wheeling switch.
    EXPECT_EQ (lilv_plugin_get_num_ports_of_class (world.plugin, control, input, nullptr), numParameterPorts + 2u);

    for (const auto& expected : expectedPorts)
    {
        SCOPED_TRACE (expected.symbol);
        const auto* port = lilv_plugin_get_port_by_symbol (world.plugin, lilvSymbol (expected.symbol));
        ASSERT_NE (port, nullptr);
        EXPECT_TRUE (lilv_port_is_a (world.plugin, port, control));
        EXPECT_TRUE (lilv_port_is_a (world.plugin, port, input));

        LilvNode* name = lilv_port_get_name (world.plugin, port);
        EXPECT_STREQ (lilv_node_as_string (name), expected.name);
        lilv_node_free (name);

        LilvNode *defaultValue = nullptr, *minimum = nullptr, *maximum = nullptr;
        lilv_port_get_range (world.plugin, port, &defaultValue, &minimum, &maximum);
        ASSERT_TRUE (defaultValue != nullptr && minimum != nullptr && maximum != nullptr);
        EXPECT_FLOAT_EQ (lilv_node_as_float (defaultValue), expected.defaultValue);
        EXPECT_FLOAT_EQ (lilv_node_as_float (minimum), expected.minimum);
        EXPECT_FLOAT_EQ (lilv_node_as_float (maximum), expected.maximum);
        lilv_node_free (defaultValue);
        lilv_node_free (minimum);
        lilv_node_free (maximum);

        const auto has = [&] (const char* property) { return lilv_port_has_property (world.plugin, port, world.node (property)); };
        EXPECT_EQ (has (LV2_CORE__integer), expected.kind == ExpectedPort::wholeNumbers || expected.kind == ExpectedPort::choice);
        EXPECT_EQ (has (LV2_CORE__enumeration), expected.kind == ExpectedPort::choice);
        EXPECT_EQ (has (LV2_CORE__toggled), expected.kind == ExpectedPort::toggle);

        LilvNodes* units = lilv_port_get_value (world.plugin, port, world.node (LV2_UNITS__unit));
        if (expected.unit == nullptr)
        {
            EXPECT_EQ (lilv_nodes_size (units), 0u);
        }
        else
        {
            ASSERT_EQ (lilv_nodes_size (units), 1u);
            const auto* unit = lilv_nodes_get_first (units);
            if (juce::String (expected.unit).startsWith ("http"))
            {
                EXPECT_STREQ (lilv_node_as_uri (unit), expected.unit);
            }
            else
            {
                // LV2 has no loudness or true-peak unit: the plug-in's own, with a symbol and a format.
                EXPECT_EQ (world.valueOf (unit, LV2_UNITS__symbol), expected.unit);
                EXPECT_EQ (world.valueOf (unit, LV2_UNITS__render), std::string ("%.1f ") + expected.unit);
                EXPECT_TRUE (lilv_world_ask (world.world, unit, world.node (LILV_NS_RDF "type"), world.node (LV2_UNITS__Unit)));
            }
        }
        lilv_nodes_free (units);
    }

    // The character's three entries, by name.
    LilvScalePoints* points = lilv_port_get_scale_points (world.plugin, lilv_plugin_get_port_by_symbol (world.plugin, lilvSymbol ("style")));
    ASSERT_NE (points, nullptr);
    std::map<int, std::string> labels;
    LILV_FOREACH (scale_points, i, points)
    {
        const auto* point = lilv_scale_points_get (points, i);
        labels[lilv_node_as_int (lilv_scale_point_get_value (point))] = lilv_node_as_string (lilv_scale_point_get_label (point));
    }
    lilv_scale_points_free (points);
    EXPECT_EQ (labels, (std::map<int, std::string> { { 0, "Warm" }, { 1, "Balanced" }, { 2, "Open" } }));

    // The bypass is the port designated as the plug-in's enable switch: on (1) by default.
    const auto* enable = lilv_plugin_get_port_by_designation (world.plugin, input, world.node (LV2_CORE_PREFIX "enabled"));
    ASSERT_NE (enable, nullptr);
    EXPECT_STREQ (lilv_node_as_string (lilv_port_get_symbol (world.plugin, enable)), "enabled");
    EXPECT_TRUE (lilv_port_has_property (world.plugin, enable, world.node (LV2_CORE__toggled)));
    LilvNode* enableDefault = nullptr;
    lilv_port_get_range (world.plugin, enable, &enableDefault, nullptr, nullptr);
    ASSERT_NE (enableDefault, nullptr);
    EXPECT_EQ (lilv_node_as_float (enableDefault), 1.0f);
    lilv_node_free (enableDefault);

    // The latency, reported on a designated output.
    ASSERT_TRUE (lilv_plugin_has_latency (world.plugin));
    const auto* latency = lilv_plugin_get_port_by_index (world.plugin, lilv_plugin_get_latency_port_index (world.plugin));
    EXPECT_STREQ (lilv_node_as_string (lilv_port_get_symbol (world.plugin, latency)), "latency");
    EXPECT_EQ (lilv_plugin_get_port_by_designation (world.plugin, output, world.node (LV2_CORE__latency)), latency);
}

TEST_F (HostedLv2, RendersTheVst3sSamplesWithTheSameSettingsAndLatency)
{
    // The defaults, then every parameter turned.
    for (const auto& settings : { std::vector<std::pair<const char*, float>> {}, allTurned() })
    {
        SCOPED_TRACE (settings.empty() ? "defaults" : "turned");
        const auto input = quorvel::test::makeMusic (static_cast<int> (rate * 3) + 77, rate);

        Lv2Instance lv2 (world);
        ASSERT_TRUE (lv2.loaded());
        for (const auto& [symbol, value] : settings)
            lv2.port (symbol) = value;
        int lv2Latency = -1;
        const auto lv2Output = lv2.renderAligned (input, &lv2Latency);

        auto vst3 = vst3With (settings);
        ASSERT_NE (vst3, nullptr);
        int vst3Latency = -1;
        const auto vst3Output = quorvel::test::renderAligned (*vst3, input, rate, blockSize, &vst3Latency);

        EXPECT_GT (lv2Latency, 0);
        EXPECT_EQ (lv2Latency, vst3Latency);
        expectSameSamples (lv2Output, vst3Output);
    }
}

TEST_F (HostedLv2, EnabledPortOffBypassesToTheInputDelayedByTheLatency)
{
    Lv2Instance lv2 (world);
    ASSERT_TRUE (lv2.loaded());
    lv2.port ("enabled") = 0.0f;

    juce::AudioBuffer<float> input (2, 40 * blockSize);
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
            input.setSample (ch, i, dist (rng));

    int latency = -1;
    const auto output = lv2.renderAligned (input, &latency);
    ASSERT_GT (latency, 0);
    EXPECT_EQ (savedValue (lv2.savedBlock(), "bypass"), 1.0);

    // The bypass engages with a short crossfade; from 100 ms on the output is the bare input.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 4800; i < input.getNumSamples(); ++i)
            ASSERT_EQ (output.getSample (ch, i), input.getSample (ch, i)) << ch << " @ " << i;
}

TEST_F (HostedLv2, StateSavedAndRestoredThroughLilvBringsBackParametersCalibrationAndAnalysis)
{
    // A session's instance: settings turned on the ports and an analysis applied (its calibration and
    // flag live in the plug-in's own state, set here as the analysis leaves them).
    Lv2Instance first (world);
    ASSERT_TRUE (first.loaded());
    for (const auto& [symbol, value] : turnedSettings)
        first.port (symbol) = value;
    first.port ("enabled") = 0.0f;
    const auto silence = std::vector<float> (blockSize, 0.0f);
    std::vector<float> scratch (blockSize);
    first.run (silence.data(), silence.data(), scratch.data(), scratch.data(), blockSize);

    auto xml = juce::AudioProcessor::getXmlFromBinary (first.savedBlock().getData(), static_cast<int> (first.savedBlock().getSize()));
    ASSERT_NE (xml, nullptr);
    xml->setAttribute ("calibration", -12.5);
    xml->setAttribute ("analysed", 1);
    juce::MemoryBlock analysed;
    juce::AudioProcessor::copyXmlToBinary (*xml, analysed);
    first.restoreBlock (analysed);
    const auto saved = first.savedBlock();
    ASSERT_EQ (savedValue (saved, "bass"), 3.0); // the ports' settings are in it

    // Saved by lilv (ports and plug-in state), written out as a host's session file and read back.
    struct PortAccess
    {
        Lv2Instance& instance;
        UridMap& urids;
    };
    PortAccess firstPorts { first, world.urids };
    LilvState* state = lilv_state_new_from_instance (
        world.plugin, first.get(), &world.urids.map, nullptr, nullptr, nullptr, nullptr,
        [] (const char* symbol, void* data, uint32_t* size, uint32_t* type) -> const void*
        {
            auto& access = *static_cast<PortAccess*> (data);
            *size = sizeof (float);
            *type = access.urids.toUrid (LV2_ATOM__Float);
            return &access.instance.port (symbol);
        },
        &firstPorts, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, world.getFeatures());
    ASSERT_NE (state, nullptr);
    char* text = lilv_state_to_string (world.world, &world.urids.map, &world.urids.unmap, state, "urn:quorvel:session", nullptr);
    lilv_state_free (state);
    ASSERT_NE (text, nullptr);
    LilvState* reread = lilv_state_new_from_string (world.world, &world.urids.map, text);
    lilv_free (text);
    ASSERT_NE (reread, nullptr);

    Lv2Instance restored (world);
    ASSERT_TRUE (restored.loaded());
    PortAccess restoredPorts { restored, world.urids };
    lilv_state_restore (
        reread, restored.get(),
        [] (const char* symbol, void* data, const void* value, uint32_t size, uint32_t type)
        {
            auto& access = *static_cast<PortAccess*> (data);
            if (size == sizeof (float) && type == access.urids.toUrid (LV2_ATOM__Float))
                access.instance.port (symbol) = *static_cast<const float*> (value);
        },
        &restoredPorts, 0, world.getFeatures());
    lilv_state_free (reread);

    // The ports come back, and so does the plug-in's block: calibration, analysis and every parameter.
    for (const auto& [symbol, value] : turnedSettings)
        EXPECT_EQ (restored.port (symbol), value) << symbol;
    EXPECT_EQ (restored.port ("enabled"), 0.0f);

    const auto restoredBlock = restored.savedBlock();
    const auto restoredXml = juce::AudioProcessor::getXmlFromBinary (restoredBlock.getData(), static_cast<int> (restoredBlock.getSize()));
    ASSERT_NE (restoredXml, nullptr);
    EXPECT_DOUBLE_EQ (restoredXml->getDoubleAttribute ("calibration"), -12.5);
    EXPECT_TRUE (restoredXml->getBoolAttribute ("analysed"));
    ASSERT_EQ (restoredXml->getNumChildElements(), 15);
    for (const auto* param : xml->getChildIterator())
    {
        const auto id = param->getStringAttribute ("id");
        EXPECT_EQ (savedValue (restoredBlock, id.toRawUTF8()), savedValue (saved, id.toRawUTF8())) << id;
    }

    // And the restored instance plays what the VST3 plays with the same block (the bypass off again).
    restored.port ("enabled") = 1.0f;
    const auto input = quorvel::test::makeMusic (static_cast<int> (rate * 2) + 13, rate);
    const auto lv2Output = restored.renderAligned (input);
    auto vst3 = quorvel::test::instantiateQuorvel (rate, blockSize);
    ASSERT_NE (vst3, nullptr);
    const auto unbypassed = juce::AudioProcessor::getXmlFromBinary (saved.getData(), static_cast<int> (saved.getSize()));
    ASSERT_NE (unbypassed, nullptr);
    unbypassed->getChildByAttribute ("id", "bypass")->setAttribute ("value", 0.0);
    juce::MemoryBlock unbypassedBlock;
    juce::AudioProcessor::copyXmlToBinary (*unbypassed, unbypassedBlock);
    const auto hostState = quorvel::test::hostStateFromPluginBlock (unbypassedBlock);
    vst3->setStateInformation (hostState.getData(), static_cast<int> (hostState.getSize()));
    expectSameSamples (lv2Output, quorvel::test::renderAligned (*vst3, input, rate, blockSize));
}

TEST_F (HostedLv2, SessionReloadPlaysTheHostsPortsEvenAtTheirDefaultsWithTheBlocksCalibration)
{
    // The session's plug-in ran at -10 LUFS / -3 dBTP with 3 dB of bass, and an analysis left its
    // calibration and flag in the plug-in's block; then the host's ports were set back, target and
    // ceiling to their defaults, bass to -2 dB, and the session saved.
    Lv2Instance earlier (world);
    ASSERT_TRUE (earlier.loaded());
    earlier.port ("target") = -10.0f;
    earlier.port ("ceiling") = -3.0f;
    earlier.port ("bass") = 3.0f;
    const auto silence = std::vector<float> (blockSize, 0.0f);
    std::vector<float> scratch (blockSize);
    earlier.run (silence.data(), silence.data(), scratch.data(), scratch.data(), blockSize);
    const auto savedBlock = editedBlock (earlier.savedBlock(),
                                         [] (juce::XmlElement& xml)
                                         {
                                             xml.setAttribute ("calibration", -12.5);
                                             xml.setAttribute ("analysed", 1);
                                         });
    ASSERT_EQ (savedValue (savedBlock, "target"), -10.0);
    ASSERT_EQ (savedValue (savedBlock, "ceiling"), -3.0);
    const std::map<std::string, float> sessionPorts { { "target", -14.0f }, { "ceiling", -1.0f }, { "bass", -2.0f } };

    // What the reloaded session must play: every port's value, given to the VST3 directly, with the
    // block's calibration and flag.
    const auto portsBlock = editedBlock (savedBlock,
                                         [&] (juce::XmlElement& xml)
                                         {
                                             for (const auto& expected : expectedPorts)
                                             {
                                                 const auto session = sessionPorts.find (expected.symbol);
                                                 xml.getChildByAttribute ("id", expected.symbol)
                                                     ->setAttribute ("value",
                                                                     session != sessionPorts.end() ? session->second : expected.defaultValue);
                                             }
                                         });
    const auto input = quorvel::test::makeMusic (static_cast<int> (rate * 2) + 13, rate);
    auto vst3 = quorvel::test::instantiateQuorvel (rate, blockSize);
    ASSERT_NE (vst3, nullptr);
    const auto hostState = quorvel::test::hostStateFromPluginBlock (portsBlock);
    vst3->setStateInformation (hostState.getData(), static_cast<int> (hostState.getSize()));
    const auto expected = quorvel::test::renderAligned (*vst3, input, rate, blockSize);

    // Reloaded in the orders hosts use: lilv's (instantiate, connect, restore, activate) and one that
    // restores before it connects the ports.
    for (const bool restoreBeforeConnecting : { false, true })
    {
        SCOPED_TRACE (restoreBeforeConnecting ? "restored before the ports were connected" : "restored after connecting");
        Lv2Instance reloaded (world, Lv2Instance::instantiateOnly);
        ASSERT_TRUE (reloaded.loaded());
        for (const auto& [symbol, value] : sessionPorts)
            reloaded.port (symbol.c_str()) = value;
        if (restoreBeforeConnecting)
            reloaded.restoreBlock (savedBlock);
        reloaded.connectPorts();
        if (! restoreBeforeConnecting)
            reloaded.restoreBlock (savedBlock);
        reloaded.activate();

        expectSameSamples (reloaded.renderAligned (input), expected);

        const auto block = reloaded.savedBlock();
        for (const auto& [symbol, value] : sessionPorts)
            EXPECT_EQ (savedValue (block, symbol.c_str()), value) << symbol;
        const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
        ASSERT_NE (xml, nullptr);
        EXPECT_DOUBLE_EQ (xml->getDoubleAttribute ("calibration"), -12.5);
        EXPECT_TRUE (xml->getBoolAttribute ("analysed"));
    }
}

TEST_F (HostedLv2, ChangeInsideThePluginStandsUntilThePortMovesAndARestoreGivesWayToThePorts)
{
    Lv2Instance lv2 (world);
    ASSERT_TRUE (lv2.loaded());
    const auto silence = std::vector<float> (blockSize, 0.0f);
    std::vector<float> scratch (blockSize);
    const auto runBlock = [&] { lv2.run (silence.data(), silence.data(), scratch.data(), scratch.data(), blockSize); };

    lv2.port ("bass") = 2.0f;
    runBlock();
    EXPECT_DOUBLE_EQ (savedValue (lv2.savedBlock(), "bass"), 2.0);

    // A change made inside the plug-in (as a master applied while the window is closed) is not
    // undone by the port, which still says 2 dB ...
    lv2.changeParameterInside ("bass", 5.0f);
    runBlock();
    runBlock();
    EXPECT_DOUBLE_EQ (savedValue (lv2.savedBlock(), "bass"), 5.0);

    // ... until the host moves it.
    lv2.port ("bass") = -4.0f;
    runBlock();
    EXPECT_DOUBLE_EQ (savedValue (lv2.savedBlock(), "bass"), -4.0);

    // A state restored into the running plug-in (a preset, say) brings back its calibration, while
    // the parameters follow the ports from the next block on, whether the host restored them or not.
    lv2.restoreBlock (editedBlock (lv2.savedBlock(),
                                   [] (juce::XmlElement& xml)
                                   {
                                       xml.getChildByAttribute ("id", "bass")->setAttribute ("value", 6.0);
                                       xml.getChildByAttribute ("id", "target")->setAttribute ("value", -9.0);
                                       xml.setAttribute ("calibration", -12.5);
                                   }));
    runBlock();
    const auto block = lv2.savedBlock();
    EXPECT_DOUBLE_EQ (savedValue (block, "bass"), -4.0);
    EXPECT_DOUBLE_EQ (savedValue (block, "target"), -14.0);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    ASSERT_NE (xml, nullptr);
    EXPECT_DOUBLE_EQ (xml->getDoubleAttribute ("calibration"), -12.5);
}

TEST_F (HostedLv2, AtomOutputCarriesNothingTheDescriptionDoesNotDeclare)
{
    Lv2Instance lv2 (world);
    ASSERT_TRUE (lv2.loaded());
    const auto silence = std::vector<float> (blockSize, 0.0f);
    std::vector<float> scratch (blockSize);

    // A host knows a patch:Set's property only when the description declares it as a parameter.
    const auto declared = [&] (const std::string& property)
    {
        const auto* plugin = lilv_plugin_get_uri (world.plugin);
        return ! property.empty()
            && (lilv_world_ask (world.world, plugin, world.node (LV2_PATCH__writable), world.node (property.c_str()))
                || lilv_world_ask (world.world, plugin, world.node (LV2_PATCH__readable), world.node (property.c_str())));
    };

    // Blocks in which parameters change every way they can: none, the enabled port (the wrapper
    // follows it at every block), a restored state, a change inside the plug-in and a moved port.
    const std::pair<const char*, std::function<void()>> blocks[] = {
        { "plain", [] {} },
        { "bypassed", [&] { lv2.port ("enabled") = 0.0f; } },
        { "still bypassed", [] {} },
        { "enabled again", [&] { lv2.port ("enabled") = 1.0f; } },
        { "state restored",
          [&]
          {
              lv2.restoreBlock (editedBlock (lv2.savedBlock(),
                                             [] (juce::XmlElement& xml) { xml.getChildByAttribute ("id", "bass")->setAttribute ("value", 5.0); }));
          } },
        { "changed inside", [&] { lv2.changeParameterInside ("mids", 2.0f); } },
        { "port moved", [&] { lv2.port ("treble") = 3.0f; } },
    };
    for (const auto& [name, change] : blocks)
    {
        SCOPED_TRACE (name);
        change();
        lv2.run (silence.data(), silence.data(), scratch.data(), scratch.data(), blockSize);
        for (const auto& event : lv2.outputEvents())
        {
            // LV2's own notice that the plug-in's state changed is known to every host that saves state.
            if (event.objectType == LV2_STATE__StateChanged)
                continue;
            EXPECT_EQ (event.type, LV2_ATOM__Object);
            EXPECT_EQ (event.objectType, LV2_PATCH__Set);
            EXPECT_TRUE (declared (event.property)) << "patch:Set of " << event.property << ", which dsp.ttl does not declare";
        }
    }
}

// The window runs on a display (the test is registered to run on a virtual one, with-virtual-display):
// JUCE's window in an X11 window of the host's, reaching the plug-in through instance access.
TEST_F (HostedLv2, WindowOpensAndWritesThePluginsOwnChangesToTheHostsPorts)
{
    // The host's window the plug-in's window goes into.
    const X11HostWindow hostWindow (1000, 700);
    ASSERT_NE (hostWindow.handle(), nullptr) << "no display " << (std::getenv ("DISPLAY") != nullptr ? std::getenv ("DISPLAY") : "(unset)");

    Lv2Instance lv2 (world);
    ASSERT_TRUE (lv2.loaded());
    const auto silence = std::vector<float> (blockSize, 0.0f);
    std::vector<float> scratch (blockSize);
    lv2.run (silence.data(), silence.data(), scratch.data(), scratch.data(), blockSize);

    char* binary = lilv_file_uri_parse (lilv_node_as_uri (lilv_plugin_get_library_uri (world.plugin)), nullptr);
    juce::DynamicLibrary library;
    ASSERT_TRUE (library.open (binary));
    lilv_free (binary);
    using UiEntry = const LV2UI_Descriptor* (*) (uint32_t);
    const auto entry = reinterpret_cast<UiEntry> (library.getFunction ("lv2ui_descriptor"));
    ASSERT_NE (entry, nullptr);
    const auto* ui = entry (0);
    ASSERT_NE (ui, nullptr);
    EXPECT_EQ (std::string (ui->URI), std::string (pluginUri) + ":UI");

    // What the window writes to the host: port and value.
    std::map<uint32_t, float> written;
    const auto write = [] (LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol, const void* value)
    {
        if (size == sizeof (float) && protocol == 0)
            (*static_cast<std::map<uint32_t, float>*> (controller))[port] = *static_cast<const float*> (value);
    };

    const LV2_Feature parentFeature { LV2_UI__parent, hostWindow.handle() };
    const LV2_Feature accessFeature { LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle (lv2.get()) };
    const LV2_Feature mapFeature { LV2_URID__map, &world.urids.map };
    const LV2_Feature* features[] = { &mapFeature, &parentFeature, &accessFeature, nullptr };
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle window = ui->instantiate (ui, pluginUri, QUORVEL_LV2_BUNDLE, write, &written, &widget, features);
    ASSERT_NE (window, nullptr);
    EXPECT_NE (widget, nullptr);

    const auto* idle = static_cast<const LV2UI_Idle_Interface*> (ui->extension_data (LV2_UI__idleInterface));
    ASSERT_NE (idle, nullptr);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (idle->idle (window), 0);
    written.clear();

    // A change from inside the plug-in on the window's thread (here a restored state, as a master
    // applied after an analysis): the host hears of it on the ports, Bypass on the enabled port.
    auto xml = juce::AudioProcessor::getXmlFromBinary (lv2.savedBlock().getData(), static_cast<int> (lv2.savedBlock().getSize()));
    ASSERT_NE (xml, nullptr);
    xml->getChildByAttribute ("id", "bass")->setAttribute ("value", 5.0);
    xml->getChildByAttribute ("id", "style")->setAttribute ("value", 2.0);
    xml->getChildByAttribute ("id", "bypass")->setAttribute ("value", 1.0);
    juce::MemoryBlock changed;
    juce::AudioProcessor::copyXmlToBinary (*xml, changed);
    lv2.restoreBlock (changed);
    idle->idle (window);

    const auto indexOf = [&] (const char* symbol)
    { return lilv_port_get_index (world.plugin, lilv_plugin_get_port_by_symbol (world.plugin, lilvSymbol (symbol))); };
    EXPECT_EQ (written, (std::map<uint32_t, float> { { indexOf ("bass"), 5.0f }, { indexOf ("style"), 2.0f }, { indexOf ("enabled"), 0.0f } }));

    ui->cleanup (window);
}

// The LV2 entry points: JUCE's LV2 wrapper of the processor with a port adapter in front of it.
//
// JUCE's wrapper (its entry points renamed at compile time, see its CMakeLists.txt) runs the
// processor, its state and its window. It offers the parameters as LV2 parameters, set by patch
// messages on its atom input. The adapter adds a control port per parameter: when the host moves a
// port, the adapter puts a patch message for that parameter in front of the host's events. The
// Bypass parameter needs no port of its own: the wrapper drives it from the enabled port.
//
// The other way, the plug-in window's own changes (a knob, a master applied after an analysis)
// reach the host as writes to the matching ports, so that the host's controls, automation and
// saved port values follow the plug-in.
//
// The host's ports are what the user sees and automates, so they win over the parameter values in
// the plug-in's saved block: at the first block after instantiation or a restored state every port
// counts as moved. The block still brings back the rest of the plug-in's state (the calibration,
// the analysed flag).

#include "lv2/Lv2Ports.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

// The headers above declared JUCE's entry points under the names given to them at compile time.
#undef lv2_descriptor
#undef lv2ui_descriptor

namespace quorvel::lv2
{
namespace
{
    const LV2_Descriptor& wrapper()
    {
        static const LV2_Descriptor* const descriptor = quorvel_juce_lv2_descriptor (0);
        return *descriptor;
    }

    const LV2UI_Descriptor& wrapperWindow()
    {
        static const LV2UI_Descriptor* const descriptor = quorvel_juce_lv2ui_descriptor (0);
        return *descriptor;
    }

    const LV2_Feature* findFeature (const LV2_Feature* const* features, const char* uri) noexcept
    {
        for (auto* const* feature = features; feature != nullptr && *feature != nullptr; ++feature)
            if (std::strcmp ((*feature)->URI, uri) == 0)
                return *feature;

        return nullptr;
    }

    //==============================================================================
    class PortAdapter
    {
    public:
        PortAdapter (LV2_Handle wrappedInstance, const LV2_URID_Map& map)
            : inner (wrappedInstance)
        {
            lv2_atom_forge_init (&forge, const_cast<LV2_URID_Map*> (&map));
            patchSet = map.map (map.handle, LV2_PATCH__Set);
            patchProperty = map.map (map.handle, LV2_PATCH__property);
            patchValue = map.map (map.handle, LV2_PATCH__value);

            for (int i = 0; i < numParameterPorts; ++i)
            {
                const auto uri = std::string (pluginUri) + parameterUriSeparator + parameterPortId (i);
                parameterUrids[static_cast<std::size_t> (i)] = map.map (map.handle, uri.c_str());
            }

            // Room for the host's events and a change of every parameter, made now: run() never allocates.
            merged.resize ((hostEventCapacity + sizeof (LV2_Atom_Sequence) + numParameterPorts * bytesPerChange) / sizeof (std::uint64_t));
        }

        ~PortAdapter() { wrapper().cleanup (inner); }

        LV2_Handle getWrappedInstance() const noexcept { return inner; }

        void connect (std::uint32_t port, void* data) noexcept
        {
            if (port == atomIn)
                hostEvents = static_cast<const LV2_Atom_Sequence*> (data);
            else if (port >= firstParameterPort && port < numPorts)
                controls[port - firstParameterPort] = static_cast<const float*> (data);
            else
                wrapper().connect_port (inner, port, data);

            if (port == atomOut)
                hostOutput = static_cast<LV2_Atom_Sequence*> (data);
        }

        void run (std::uint32_t frames) noexcept
        {
            wrapper().connect_port (inner, atomIn, const_cast<LV2_Atom_Sequence*> (eventsForWrapper()));
            wrapper().run (inner, frames);
            dropParameterAnnouncements();
        }

        /** After the host restored a state: its ports, restored with it or not, win at the next block. */
        void letEveryPortCountAtTheNextBlock() noexcept { everyPortCounts.store (true, std::memory_order_release); }

    private:
        /** The host's events, preceded by a patch message for every control port whose value changed
            since the last block, or for every port at the first block after instantiation or a restored
            state. Otherwise a port that did not move leaves its parameter alone, so a change made in the
            plug-in (its window, a master applied) stands until the host moves the port. */
        const LV2_Atom_Sequence* eventsForWrapper() noexcept
        {
            // A restore never runs at the same time as a block (LV2's instantiation class): the flag
            // read here is the one the last restore left.
            const bool everyPort = everyPortCounts.load (std::memory_order_acquire);
            std::array<float, numParameterPorts> values {};
            std::array<bool, numParameterPorts> changed {};
            bool anyChange = false;
            for (std::size_t i = 0; i < controls.size(); ++i)
            {
                if (controls[i] == nullptr)
                    continue;

                values[i] = *controls[i];
                changed[i] = std::isfinite (values[i]) && (everyPort || values[i] != applied[i]);
                anyChange = anyChange || changed[i];
            }

            // Events beyond the reserved room are rare enough to let the changes wait for a later block.
            if (! anyChange || (hostEvents != nullptr && hostEvents->atom.size > hostEventCapacity))
                return hostEvents;

            const auto* events = hostEvents != nullptr && hostEvents->atom.type == forge.Sequence ? hostEvents : nullptr;
            lv2_atom_forge_set_buffer (&forge, reinterpret_cast<std::uint8_t*> (merged.data()), merged.size() * sizeof (std::uint64_t));
            LV2_Atom_Forge_Frame sequence {};
            bool written = lv2_atom_forge_sequence_head (&forge, &sequence, events != nullptr ? events->body.unit : 0) != 0;

            for (std::size_t i = 0; i < controls.size() && written; ++i)
            {
                if (! changed[i])
                    continue;

                // Time zero, in frames or beats alike: all bits clear.
                const std::int64_t start = 0;
                LV2_Atom_Forge_Frame object {};
                written = lv2_atom_forge_write (&forge, &start, sizeof (start)) != 0 && lv2_atom_forge_object (&forge, &object, 0, patchSet) != 0
                    && lv2_atom_forge_key (&forge, patchProperty) != 0 && lv2_atom_forge_urid (&forge, parameterUrids[i]) != 0
                    && lv2_atom_forge_key (&forge, patchValue) != 0 && lv2_atom_forge_float (&forge, values[i]) != 0;
                lv2_atom_forge_pop (&forge, &object);
            }

            if (events != nullptr && written)
            {
                LV2_ATOM_SEQUENCE_FOREACH (events, event)
                {
                    written = lv2_atom_forge_write (&forge, &event->time, sizeof (event->time)) != 0
                        && lv2_atom_forge_write (&forge, &event->body, sizeof (LV2_Atom) + event->body.size) != 0;
                    if (! written)
                        break;
                }
            }
            lv2_atom_forge_pop (&forge, &sequence);

            if (! written)
                return hostEvents;

            for (std::size_t i = 0; i < controls.size(); ++i)
                if (changed[i])
                    applied[i] = values[i];
            if (everyPort)
                everyPortCounts.store (false, std::memory_order_release);

            return reinterpret_cast<const LV2_Atom_Sequence*> (merged.data());
        }

        /** JUCE's wrapper announces on its atom output every change of a parameter as a patch:Set of
            an LV2 parameter: the bypass at every block, as it follows the enabled port, and any other
            parameter changed in the plug-in. The description declares the parameters as ports, not as
            LV2 parameters, so those properties would be unknown to the host; the window's changes
            reach the host as writes to the ports instead. The announcements are taken out of the
            sequence in place, every other event kept in order. */
        void dropParameterAnnouncements() noexcept
        {
            if (hostOutput == nullptr || hostOutput->atom.type != forge.Sequence || hostOutput->atom.size < sizeof (LV2_Atom_Sequence_Body))
                return;

            auto* const body = reinterpret_cast<std::uint8_t*> (&hostOutput->body);
            const std::uint32_t end = hostOutput->atom.size;
            std::uint32_t kept = sizeof (LV2_Atom_Sequence_Body);
            for (std::uint32_t at = kept; at < end;)
            {
                const auto* event = reinterpret_cast<const LV2_Atom_Event*> (body + at);
                const std::uint32_t room = end - at;
                if (room < sizeof (LV2_Atom_Event) || sizeof (LV2_Atom_Event) + std::uint64_t { event->body.size } > room)
                {
                    // A tail that is no whole event is left as it is.
                    std::memmove (body + kept, body + at, room);
                    kept += room;
                    break;
                }

                // Events are padded to 64 bits, the last one perhaps not.
                const auto length = static_cast<std::uint32_t> (sizeof (LV2_Atom_Event) + event->body.size);
                const auto step = std::min (lv2_atom_pad_size (length), room);
                if (! announcesParameter (event->body))
                {
                    if (kept != at)
                        std::memmove (body + kept, body + at, step);
                    kept += step;
                }
                at += step;
            }
            hostOutput->atom.size = kept;
        }

        bool announcesParameter (const LV2_Atom& atom) const noexcept
        {
            return atom.type == forge.Object && atom.size >= sizeof (LV2_Atom_Object_Body)
                && reinterpret_cast<const LV2_Atom_Object_Body*> (&atom + 1)->otype == patchSet;
        }

        static constexpr std::uint32_t hostEventCapacity = 65536;
        static constexpr std::size_t bytesPerChange = 128; // one event holding a patch:Set object: 88 bytes

        LV2_Handle inner;
        LV2_Atom_Forge forge {};
        LV2_URID patchSet = 0, patchProperty = 0, patchValue = 0;
        std::array<LV2_URID, numParameterPorts> parameterUrids {};
        std::array<const float*, numParameterPorts> controls {};
        std::array<float, numParameterPorts> applied {};
        std::atomic<bool> everyPortCounts { true }; // the ports win at the first block, too
        const LV2_Atom_Sequence* hostEvents = nullptr;
        LV2_Atom_Sequence* hostOutput = nullptr;
        std::vector<std::uint64_t> merged; // 64-bit words: atoms are 64-bit aligned
    };

    //==============================================================================
    const LV2_State_Interface* wrapperState()
    {
        static const auto* const state = static_cast<const LV2_State_Interface*> (wrapper().extension_data (LV2_STATE__interface));
        return state;
    }

    LV2_State_Status saveState (LV2_Handle instance, LV2_State_Store_Function store, LV2_State_Handle handle, std::uint32_t flags,
                                const LV2_Feature* const* features)
    {
        return wrapperState()->save (static_cast<PortAdapter*> (instance)->getWrappedInstance(), store, handle, flags, features);
    }

    LV2_State_Status restoreState (LV2_Handle instance, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, std::uint32_t flags,
                                   const LV2_Feature* const* features)
    {
        auto* adapter = static_cast<PortAdapter*> (instance);
        const auto status = wrapperState()->restore (adapter->getWrappedInstance(), retrieve, handle, flags, features);
        adapter->letEveryPortCountAtTheNextBlock();
        return status;
    }

    /** JUCE's build step (juce_lv2_helper) asks the library for this extension to write the turtle
        files. They are ours rather than the wrapper's: they describe the adapter's ports. */
    constexpr const char* turtleRecallUri = "https://lv2-extensions.juce.com/turtle_recall";

    struct TurtleRecall
    {
        int (*doRecall) (const char* libraryPath);
    };

    int writeTurtleFiles (const char* libraryPath)
    {
        return writeDescription (libraryPath) ? 0 : 1;
    }

    const void* extensionData (const char* uri)
    {
        static const LV2_State_Interface state { saveState, restoreState };
        static const TurtleRecall recall { writeTurtleFiles };

        if (std::strcmp (uri, LV2_STATE__interface) == 0)
            return wrapperState() != nullptr ? &state : nullptr;
        if (std::strcmp (uri, turtleRecallUri) == 0)
            return &recall;
        return nullptr;
    }

    //==============================================================================
    /** Tells the host about the window's own parameter changes, as writes to the ports. */
    class WindowBridge final : private juce::AudioProcessorParameter::Listener
    {
    public:
        WindowBridge (juce::AudioProcessor& p, LV2UI_Write_Function writeFunction, LV2UI_Controller hostController, const LV2UI_Touch* touchFeature)
            : processor (p),
              write (writeFunction),
              controller (hostController),
              touch (touchFeature)
        {
            for (auto* parameter : processor.getParameters())
                parameter->addListener (this);
        }

        ~WindowBridge() override
        {
            for (auto* parameter : processor.getParameters())
                parameter->removeListener (this);
        }

    private:
        /** The port of a parameter, and its value there. Bypass goes to the enabled port, inverted. */
        std::pair<std::uint32_t, float> portValue (int hostIndex, float normalised) const
        {
            if (hostIndex >= numParameterPorts)
                return { enabled, normalised >= 0.5f ? 0.0f : 1.0f };

            const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (processor.getParameters()[hostIndex]);
            return { firstParameterPort + static_cast<std::uint32_t> (hostIndex),
                     ranged != nullptr ? ranged->convertFrom0to1 (normalised) : normalised };
        }

        // Changes on the message thread, which is the host's interface thread while the window is open,
        // come from the plug-in itself. The host's own changes reach the parameters on the audio thread.
        void parameterValueChanged (int hostIndex, float normalised) override
        {
            if (hostIndex < 0 || hostIndex >= numParameters || ! juce::MessageManager::existsAndIsCurrentThread())
                return;

            const auto [port, value] = portValue (hostIndex, normalised);
            write (controller, port, sizeof (float), 0, &value);
        }

        void parameterGestureChanged (int hostIndex, bool starting) override
        {
            if (touch == nullptr || touch->touch == nullptr || hostIndex < 0 || hostIndex >= numParameters
                || ! juce::MessageManager::existsAndIsCurrentThread())
                return;

            touch->touch (touch->handle, portValue (hostIndex, 0.0f).first, starting);
        }

        juce::AudioProcessor& processor;
        LV2UI_Write_Function write;
        LV2UI_Controller controller;
        const LV2UI_Touch* touch;
    };

    std::mutex bridgesLock;
    std::map<LV2UI_Handle, std::unique_ptr<WindowBridge>> bridges;

    /** The editor inside the window JUCE's wrapper made: the one child of the desktop component
        whose native window the wrapper handed to the host. */
    juce::AudioProcessorEditor* findEditor (LV2UI_Widget window)
    {
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* component = desktop.getComponent (i); component != nullptr && component->getWindowHandle() == window)
                for (auto* child : component->getChildren())
                    if (auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (child))
                        return editor;

        return nullptr;
    }

    LV2UI_Handle instantiateWindow (const LV2UI_Descriptor*, const char* uri, const char* bundlePath, LV2UI_Write_Function writeFunction,
                                    LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features)
    {
        // The host gives the window the instance the adapter returned; the wrapper's window needs its own.
        const auto* access = findFeature (features, LV2_INSTANCE_ACCESS_URI);
        if (access == nullptr || access->data == nullptr)
            return nullptr;

        std::vector<LV2_Feature> copies;
        for (auto* const* feature = features; *feature != nullptr; ++feature)
            copies.push_back (**feature);
        for (auto& feature : copies)
            if (std::strcmp (feature.URI, LV2_INSTANCE_ACCESS_URI) == 0)
                feature.data = static_cast<PortAdapter*> (access->data)->getWrappedInstance();

        std::vector<const LV2_Feature*> list;
        for (const auto& feature : copies)
            list.push_back (&feature);
        list.push_back (nullptr);

        auto* handle = wrapperWindow().instantiate (&wrapperWindow(), uri, bundlePath, writeFunction, controller, widget, list.data());
        if (handle == nullptr || writeFunction == nullptr)
            return handle;

        if (auto* editor = findEditor (*widget))
        {
            const auto* touch = findFeature (features, LV2_UI__touch);
            const std::lock_guard<std::mutex> lock (bridgesLock);
            bridges[handle] = std::make_unique<WindowBridge> (editor->processor, writeFunction, controller,
                                                              touch != nullptr ? static_cast<const LV2UI_Touch*> (touch->data) : nullptr);
        }
        return handle;
    }

    void cleanupWindow (LV2UI_Handle handle)
    {
        {
            const std::lock_guard<std::mutex> lock (bridgesLock);
            bridges.erase (handle);
        }
        wrapperWindow().cleanup (handle);
    }
} // namespace
} // namespace quorvel::lv2

//==============================================================================
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    using namespace quorvel::lv2;

    if (index != 0)
        return nullptr;

    static const LV2_Descriptor descriptor {
        pluginUri,
        [] (const LV2_Descriptor*, double rate, const char* bundlePath, const LV2_Feature* const* features) -> LV2_Handle
        {
            const auto* map = findFeature (features, LV2_URID__map);
            if (map == nullptr || map->data == nullptr)
                return nullptr;

            auto* inner = wrapper().instantiate (&wrapper(), rate, bundlePath, features);
            if (inner == nullptr)
                return nullptr;

            return new PortAdapter (inner, *static_cast<const LV2_URID_Map*> (map->data));
        },
        [] (LV2_Handle instance, uint32_t port, void* data) { static_cast<PortAdapter*> (instance)->connect (port, data); },
        [] (LV2_Handle instance) { wrapper().activate (static_cast<PortAdapter*> (instance)->getWrappedInstance()); },
        [] (LV2_Handle instance, uint32_t frames) { static_cast<PortAdapter*> (instance)->run (frames); },
        [] (LV2_Handle instance) { wrapper().deactivate (static_cast<PortAdapter*> (instance)->getWrappedInstance()); },
        [] (LV2_Handle instance) { delete static_cast<PortAdapter*> (instance); },
        extensionData
    };
    return &descriptor;
}

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    using namespace quorvel::lv2;

    if (index != 0)
        return nullptr;

    static const LV2UI_Descriptor descriptor { wrapperWindow().URI, instantiateWindow, cleanupWindow, wrapperWindow().port_event,
                                               wrapperWindow().extension_data };
    return &descriptor;
}

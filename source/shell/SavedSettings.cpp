#include "shell/SavedSettings.h"

#include "shell/ParameterLayout.h"
#include "shell/SavedStateFormat.h"

#include <algorithm>

namespace quorvel
{
std::array<std::pair<const char*, float>, 8> proposedParameterValues (const SettingsSnapshot& proposal)
{
    return { { { ParamIds::bass, proposal.bass },
               { ParamIds::mids, proposal.mids },
               { ParamIds::treble, proposal.treble },
               { ParamIds::presence, proposal.presence },
               { ParamIds::dynamics, proposal.dynamics },
               { ParamIds::deess, proposal.deess },
               { ParamIds::highpass, proposal.highpass },
               { ParamIds::amount, 100.0f } } };
}

// One parameter as the processor's parameter tree keeps it: the parameter object, and its raw
// value the way the tree's adapter derives it (the blocks read that one).
struct SavedSettings::Parameter
{
    explicit Parameter (std::unique_ptr<juce::RangedAudioParameter> p)
        : parameter (std::move (p)),
          // As the tree's adapter starts: the default, not snapped.
          raw (parameter->getNormalisableRange().convertFrom0to1 (parameter->getDefaultValue()))
    {
    }

    // What the adapter does with a value a state carries.
    void load (float v)
    {
        if (v == raw)
            return;
        setNormalised (parameter->convertTo0to1 (v));
    }

    // What a host gesture from the processor does.
    void gesture (float v)
    {
        const auto& range = parameter->getNormalisableRange();
        setNormalised (range.convertTo0to1 (range.snapToLegalValue (v)));
    }

    void setNormalised (float normalised)
    {
        parameter->setValueNotifyingHost (normalised);
        raw = parameter->convertFrom0to1 (parameter->getValue());
    }

    std::unique_ptr<juce::RangedAudioParameter> parameter;
    float raw;
};

SavedSettings::SavedSettings()
    : tree (stateTreeType)
{
    for (auto& p : createParameters())
        parameters.push_back (std::make_unique<Parameter> (std::move (p)));

    // A fresh processor's tree: one child per parameter, in the order of their IDs.
    std::vector<const Parameter*> byId;
    for (const auto& p : parameters)
        byId.push_back (p.get());
    std::sort (byId.begin(), byId.end(), [] (const Parameter* a, const Parameter* b) { return a->parameter->paramID < b->parameter->paramID; });
    for (const auto* p : byId)
    {
        juce::ValueTree child ("PARAM");
        child.setProperty ("id", p->parameter->paramID, nullptr);
        tree.appendChild (child, nullptr);
    }
}

SavedSettings::~SavedSettings() = default;
SavedSettings::SavedSettings (SavedSettings&&) noexcept = default;
SavedSettings& SavedSettings::operator= (SavedSettings&&) noexcept = default;

std::optional<SavedSettings> SavedSettings::read (const juce::MemoryBlock& state)
{
    auto tree = SavedStateFormat::read (state.getData(), (int) state.getSize());
    if (! tree.has_value())
        return std::nullopt;
    SavedSettings settings;
    settings.load (*tree);
    return settings;
}

SavedSettings::Parameter* SavedSettings::find (const char* id) const noexcept
{
    for (const auto& p : parameters)
        if (p->parameter->paramID == id)
            return p.get();
    return nullptr;
}

void SavedSettings::load (const juce::ValueTree& state)
{
    auto loaded = state.createCopy();
    calibration = SavedStateFormat::calibrationOf (loaded);
    analysed = SavedStateFormat::analysedFlagOf (loaded);
    ceilingMargin = SavedStateFormat::ceilingMarginOf (loaded);

    // A parameter the state does not mention keeps its value (the processor gives it a child
    // carrying that value).
    for (const auto& p : parameters)
        if (! loaded.getChildWithProperty ("id", p->parameter->paramID).isValid())
        {
            juce::ValueTree child ("PARAM");
            child.setProperty ("id", p->parameter->paramID, nullptr);
            child.setProperty ("value", p->parameter->convertFrom0to1 (p->parameter->getValue()), nullptr);
            loaded.appendChild (child, nullptr);
        }

    // Every child with the ID of a parameter sets it, in order; one without a value gives the
    // default. A parameter without a child of its own gets one.
    std::vector<bool> connected (parameters.size(), false);
    for (const auto& child : loaded)
        for (size_t i = 0; i < parameters.size(); ++i)
            if (parameters[i]->parameter->paramID == child.getProperty ("id").toString())
            {
                auto& p = *parameters[i];
                p.load (child.getProperty ("value", p.parameter->convertFrom0to1 (p.parameter->getDefaultValue())));
                connected[i] = true;
            }
    for (size_t i = 0; i < parameters.size(); ++i)
        if (! connected[i])
        {
            juce::ValueTree child ("PARAM");
            child.setProperty ("id", parameters[i]->parameter->paramID, nullptr);
            loaded.appendChild (child, nullptr);
        }
    tree = loaded;
}

SettingsSnapshot SavedSettings::snapshot() const noexcept
{
    std::array<float, numParameters> raw {};
    for (size_t i = 0; i < raw.size() && i < parameters.size(); ++i)
        raw[i] = parameters[i]->raw;
    return settingsFromRawValues (raw, calibration, ceilingMargin);
}

float SavedSettings::value (const char* id) const noexcept
{
    const auto* p = find (id);
    return p != nullptr ? p->raw : 0.0f;
}

void SavedSettings::setByGesture (const char* id, float v)
{
    if (auto* p = find (id))
        p->gesture (v);
}

void SavedSettings::applyProposal (const SettingsSnapshot& proposal, float measuredLoudness)
{
    calibration = measuredLoudness;
    ceilingMargin = 0.0f;
    analysed = true;
    for (const auto& [id, v] : proposedParameterValues (proposal))
        setByGesture (id, v);
}

void SavedSettings::setCalibration (float calibrationLufs, float ceilingMarginDb)
{
    calibration = SavedStateFormat::heldCalibration (calibrationLufs);
    ceilingMargin = SavedStateFormat::heldCeilingMargin (ceilingMarginDb);
}

juce::MemoryBlock SavedSettings::write() const
{
    // The tree with every value as the parameters hold it, then the state's own attributes, as
    // the processor writes them.
    auto state = tree.createCopy();
    for (auto child : state)
        if (const auto* p = find (child.getProperty ("id").toString().toRawUTF8()))
        {
            const auto* property = child.getPropertyPointer ("value");
            if (property == nullptr || (float) *property != p->raw)
                child.setProperty ("value", p->raw, nullptr);
        }

    state.setProperty ("calibration", static_cast<double> (calibration), nullptr);
    state.setProperty ("analysed", analysed, nullptr);
    if (ceilingMargin > 0.0f)
        state.setProperty ("ceilingMargin", static_cast<double> (ceilingMargin), nullptr);
    else
        state.removeProperty ("ceilingMargin", nullptr);
    return SavedStateFormat::write (state);
}
} // namespace quorvel

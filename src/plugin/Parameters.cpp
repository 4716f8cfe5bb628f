/*
 * Turns the Row tables into host parameters and keeps the engine's sound sources in step with
 * them. createLayout adds the global rows first, then every lane's rows lane by lane, the order
 * hostIndex counts in. bindLaneValues resolves each lane parameter's live value once, and
 * copyIntoSource pushes those values into a sound source through setEngineValue. The other
 * direction, engine to parameters, goes through setLaneParameters, which sets each parameter first
 * and then copies back what the parameter kept.
 */
#include "plugin/Parameters.h"

#include "plugin/PluginProcessor.h"

#include <algorithm>
#include <cmath>

namespace Parameters
{
namespace
{
    // Only gain and percent rows get a text function; a standard row gets an empty one, and its
    // float parameter then shows the framework's own text.
    std::function<juce::String (float, int)> textFunction (Text text)
    {
        switch (text)
        {
            case Text::gain:
                return [] (float v, int) { return gainText (v); };
            case Text::percent:
                return [] (float v, int) { return percentText (v); };
            case Text::standard:
                break;
        }
        return nullptr;
    }

    std::unique_ptr<juce::RangedAudioParameter> makeParameter (const Row& row, const juce::String& id,
                                                               const juce::String& name)
    {
        const juce::ParameterID parameterId { id, 1 };

        switch (row.kind)
        {
            case Kind::toggle:
                // A toggle's default is on only when def is above 0.5, so the tables write 0 or 1.
                return std::make_unique<juce::AudioParameterBool> (parameterId, name, row.def > 0.5f);

            case Kind::choice:
                // def is truncated to the default choice index: the lane mode row's 1.0 picks
                // "Synth" from modeNames.
                return std::make_unique<juce::AudioParameterChoice> (parameterId, name, modeNames(), (int) row.def);

            case Kind::number:
                break;
        }

        // Number rows become floats with the row's range and step; gain, for example, runs from
        // -24 to 12 in steps of 0.1.
        return std::make_unique<juce::AudioParameterFloat> (
            parameterId, name, juce::NormalisableRange<float> (row.min, row.max, row.interval), row.def,
            juce::AudioParameterFloatAttributes().withStringFromValueFunction (textFunction (row.text)));
    }

    bool isOn (float value) noexcept
    {
        return value > 0.5f;
    }
} // namespace

const juce::StringArray& modeNames()
{
    static const juce::StringArray names { "Sample", "Synth", "Hybrid" };
    return names;
}

juce::String gainText (float dB)
{
    // Examples: 6.0 gives "+6.0 dB", 0.04 gives "0.0 dB" with no sign, and -12.0 gives "-12.0 dB".
    return juce::String (dB > 0.05 ? "+" : "") + juce::String (dB, 1) + " dB";
}

juce::String percentText (float value)
{
    // For example, 0.464 becomes 46.4 and is rounded to "46%"; 1.0 gives "100%".
    return juce::String (std::lround (value * 100.0f)) + "%";
}

juce::String laneParamId (Inst lane, LaneParam p)
{
    // slotId clamps the lane, so an out-of-range lane yields the last lane's ID.
    return ParamIDs::slotId (lane, kLane[(size_t) p].id);
}

juce::String laneParamName (Inst lane, LaneParam p)
{
    const auto row = std::clamp ((int) lane, 0, kNumInst - 1);
    // The same clamp as slotId, so the name and the ID always name the same lane; the row name
    // brings its own leading space.
    return juce::String::fromUTF8 (kTable[(size_t) row].name) + kLane[(size_t) p].name;
}

juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> params;
    params.reserve ((size_t) kNumParameters);

    for (const auto& row : kGlobal)
        params.push_back (makeParameter (row, row.id, row.name));

    // Lane-major order matches hostIndex: with two global rows and eight lane rows, lane 1's pan
    // lands at 2 + 8 + 2 = 12.
    for (int lane = 0; lane < kNumInst; ++lane)
        for (int p = 0; p < kNumLaneParams; ++p)
            params.push_back (makeParameter (kLane[(size_t) p], laneParamId ((Inst) lane, (LaneParam) p),
                                             laneParamName ((Inst) lane, (LaneParam) p)));

    return { params.begin(), params.end() };
}

LaneValues bindLaneValues (juce::AudioProcessorValueTreeState& state)
{
    LaneValues values {};

    for (int lane = 0; lane < kNumInst; ++lane)
        for (int p = 0; p < kNumLaneParams; ++p)
            values[(size_t) lane][(size_t) p] = state.getRawParameterValue (laneParamId ((Inst) lane, (LaneParam) p));

    return values;
}

float engineValue (const Engine::SoundSource& source, LaneParam p)
{
    switch (p)
    {
        // Mode reads as its integer choice index, and mute and solo read as 0 or 1, matching the
        // toggle parameters.
        case mode:      return (float) source.mode.load();
        case gain:      return source.gainDb.load();
        case pan:       return source.pan.load();
        case velSense:  return source.velSense.load();
        case mute:      return source.mute.load() ? 1.0f : 0.0f;
        case solo:      return source.solo.load() ? 1.0f : 0.0f;
        case hybSynth:  return source.hybSynth.load();
        case hybSample: return source.hybSample.load();
        case kNumLaneParams: break;
    }
    return 0.0f;
}

LaneSettings engineSettings (const Engine::SoundSource& source)
{
    LaneSettings values {};
    for (int p = 0; p < kNumLaneParams; ++p)
        values[(size_t) p] = engineValue (source, (LaneParam) p);
    return values;
}

void setEngineValue (Engine::SoundSource& source, LaneParam p, float value) noexcept
{
    switch (p)
    {
        // Truncation toward zero, so 1.9 would store mode 1.
        case mode:      source.mode.store ((int32_t) value); break;
        case gain:      source.gainDb.store (value); break;
        case pan:       source.pan.store (value); break;
        case velSense:  source.velSense.store (value); break;
        case mute:      source.mute.store (isOn (value)); break;
        case solo:      source.solo.store (isOn (value)); break;
        case hybSynth:  source.hybSynth.store (value); break;
        case hybSample: source.hybSample.store (value); break;
        case kNumLaneParams: break;
    }
}

void copyIntoSource (const LaneValues& values, int lane, Engine::SoundSource& source) noexcept
{
    for (int p = 0; p < kNumLaneParams; ++p)
        if (const auto* value = values[(size_t) lane][(size_t) p])
            setEngineValue (source, (LaneParam) p, value->load());
}
} // namespace Parameters

juce::AudioProcessorValueTreeState::ParameterLayout TolvoAudioProcessor::createParameterLayout()
{
    return Parameters::createLayout();
}

void TolvoAudioProcessor::syncApvtsFromEngineSlot (Inst inst)
{
    // The no-lane value has no sound source (its parameter ID would name lane other).
    if (inst < 0 || inst >= kNumInst)
        return;

    setLaneParameters (inst, Parameters::engineSettings (engine.sources[(size_t) inst]));
}

void TolvoAudioProcessor::setLaneParameters (Inst inst, const Parameters::LaneSettings& values)
{
    if (inst < 0 || inst >= kNumInst)
        return;

    // values stays indexed by LaneParam, so this order only decides the order in which parameters
    // change and the host is told.
    static constexpr Parameters::LaneParam order[] { Parameters::mode,     Parameters::gain, Parameters::pan,
                                                     Parameters::mute,     Parameters::solo, Parameters::hybSynth,
                                                     Parameters::hybSample, Parameters::velSense };

    auto& source = engine.sources[(size_t) inst];

    for (const auto p : order)
    {
        auto* param = apvts.getParameter (Parameters::laneParamId (inst, p));
        // A lane ID missing from the layout is skipped, and the rest of the lane still updates.
        if (param == nullptr)
            continue;

        // The parameter first: a block that starts now already copies the new value. Then the
        // engine gets what the parameter took (snapped to its steps), so both agree at once.
        param->setValueNotifyingHost (param->convertTo0to1 (values[(size_t) p]));
        // For example, a gain of 3.14 with step 0.1 leaves the parameter at 3.1, and the engine
        // gets 3.1, not 3.14.
        Parameters::setEngineValue (source, p, param->convertFrom0to1 (param->getValue()));
    }
}

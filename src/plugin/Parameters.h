#pragma once

#include "plugin/ParamIDs.h"
#include "sound/SoundSource.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

// The one description of the host parameters: the layout, the value texts, the engine mirror and the
// tests are all derived from these tables.
namespace Parameters
{
enum class Kind
{
    number,
    toggle,
    choice
};

enum class Text
{
    standard, // the framework's own text
    gain,     // "+6.0 dB"
    percent   // "46%"
};

struct Row
{
    const char* id;   // a global parameter's ID, or a per-lane parameter's suffix
    const char* name; // a global parameter's name, or what follows the lane name
    Kind kind;
    float min;
    float max;
    float interval;
    float def; // a choice's default index
    Text text;
};

inline constexpr std::array<Row, 2> kGlobal { {
    { ParamIDs::masterGainDb, "Master Gain", Kind::number, -24.0f, 12.0f, 0.1f, 0.0f, Text::gain },
    { ParamIDs::syncToHost, "Sync To Host", Kind::toggle, 0.0f, 1.0f, 1.0f, 0.0f, Text::standard },
} };

// Per-lane parameters in host order; each mirrors the sound-source field of the same meaning.
enum LaneParam : int
{
    mode = 0,
    gain,
    pan,
    velSense,
    mute,
    solo,
    hybSynth,
    hybSample,
    kNumLaneParams
};

inline constexpr std::array<Row, kNumLaneParams> kLane { {
    { ParamIDs::mode, " Mode", Kind::choice, 0.0f, 2.0f, 1.0f, 1.0f, Text::standard },
    { ParamIDs::gain, " Gain", Kind::number, -24.0f, 12.0f, 0.1f, 0.0f, Text::gain },
    { ParamIDs::pan, " Pan", Kind::number, -1.0f, 1.0f, 0.01f, 0.0f, Text::standard },
    { ParamIDs::velSense, " Velocity Sense", Kind::number, 0.0f, 1.0f, 0.001f, 1.0f, Text::percent },
    { ParamIDs::mute, " Mute", Kind::toggle, 0.0f, 1.0f, 1.0f, 0.0f, Text::standard },
    { ParamIDs::solo, " Solo", Kind::toggle, 0.0f, 1.0f, 1.0f, 0.0f, Text::standard },
    { ParamIDs::hybSynth, " Hybrid Synth", Kind::number, 0.0f, 1.0f, 0.001f, 0.6f, Text::standard },
    { ParamIDs::hybSample, " Hybrid Sample", Kind::number, 0.0f, 1.0f, 0.001f, 0.75f, Text::standard },
} };

inline constexpr int kNumParameters = (int) kGlobal.size() + kNumInst * kNumLaneParams;

// Choices of every "mode" parameter, in sound-source mode order.
const juce::StringArray& modeNames();

// "+" above 0.05, the value with one decimal, " dB".
juce::String gainText (float dB);

// The value times 100, rounded half away from zero, then "%".
juce::String percentText (float value);

// Host index of a lane's parameter.
constexpr int hostIndex (int lane, LaneParam p) noexcept
{
    return (int) kGlobal.size() + lane * kNumLaneParams + (int) p;
}

juce::String laneParamId (Inst lane, LaneParam p);
juce::String laneParamName (Inst lane, LaneParam p);

juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

// The live (unnormalised) values of every lane's parameters, looked up once so that the audio thread
// reads them without building ID strings.
using LaneValues = std::array<std::array<std::atomic<float>*, kNumLaneParams>, kNumInst>;
LaneValues bindLaneValues (juce::AudioProcessorValueTreeState& state);

// The sound-source field that a lane parameter mirrors, as a parameter value.
float engineValue (const Engine::SoundSource& source, LaneParam p);

// A lane's eight settings as parameter values, indexed by LaneParam.
using LaneSettings = std::array<float, kNumLaneParams>;
LaneSettings engineSettings (const Engine::SoundSource& source);

// Stores a parameter value into its sound-source field (mode truncated, switches on above 0.5).
void setEngineValue (Engine::SoundSource& source, LaneParam p, float value) noexcept;

// One lane's current parameter values into a sound source: the live one at the start of every
// audio block, an offline one when a bounce copies the engine.
void copyIntoSource (const LaneValues& values, int lane, Engine::SoundSource& source) noexcept;

} // namespace Parameters

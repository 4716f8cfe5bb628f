/*
 * Checks the parameter layout a host sees: the count of 162, unique IDs, IDs and names built from
 * the lane table, defaults, ranges, and the texts shown for set values. It also checks gainText,
 * percentText and ParamIDs::slotId directly. The rows fit two global parameters followed by blocks
 * of eight per lane: kick at 2..9, snare.mode at 10, and rim.gain at 27 = 2 + 8×3 + 1. The
 * ProcessorParameters fixture gives each test a fresh processor and its parameter array.
 */
#include "plugin/Parameters.h"
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
// Expectations for one host index. defaultValue is in raw units, and defaultText is what the
// parameter shows at that default.
struct Row
{
    int index;
    const char* id;
    const char* name;
    float defaultValue;
    const char* defaultText;
};

// What a host sees at a few indices.
const Row kRows[] {
    { 0, "masterGainDb", "Master Gain", 0.0f, "0.0 dB" },
    { 1, "syncToHost", "Sync To Host", 0.0f, "Off" },
    { 2, "kick.mode", "Kick Mode", 1.0f, "Synth" },
    { 3, "kick.gain", "Kick Gain", 0.0f, "0.0 dB" },
    { 4, "kick.pan", "Kick Pan", 0.0f, "0.00" },
    { 5, "kick.velSense", "Kick Velocity Sense", 1.0f, "100%" },
    { 6, "kick.mute", "Kick Mute", 0.0f, "Off" },
    { 7, "kick.solo", "Kick Solo", 0.0f, "Off" },
    { 8, "kick.hybSynth", "Kick Hybrid Synth", 0.6f, "0.600" },
    { 9, "kick.hybSample", "Kick Hybrid Sample", 0.75f, "0.750" },
    { 10, "snare.mode", "Snare Mode", 1.0f, "Synth" },
    { 27, "rim.gain", "Rim / Sidestick Gain", 0.0f, "0.0 dB" },
    { 61, "hatC.velSense", "Closed Hat Velocity Sense", 1.0f, "100%" },
    { 161, "other.hybSample", "Other / Unclassified Hybrid Sample", 0.75f, "0.750" },
};

struct ProcessorParameters : ::testing::Test
{
    // Declared before params, so the processor is built before the reference to its parameter
    // array is bound.
    TolvoAudioProcessor processor;
    const juce::Array<juce::AudioProcessorParameter*>& params = processor.getParameters();

    juce::RangedAudioParameter& ranged (int index)
    {
        // Views an entry as a RangedAudioParameter so its ID, range and conversions can be read.
        return *dynamic_cast<juce::RangedAudioParameter*> (params[index]);
    }
};
} // namespace

TEST_F (ProcessorParameters, RowsAtKnownIndices)
{
    // The live array and the compile-time constant must agree.
    ASSERT_EQ (params.size(), 162);
    ASSERT_EQ (Parameters::kNumParameters, 162);

    for (const auto& row : kRows)
    {
        SCOPED_TRACE (row.id);
        auto& p = ranged (row.index);
        EXPECT_EQ (p.getParameterIndex(), row.index);
        EXPECT_EQ (p.getParameterID(), row.id);
        // Allowing 100 characters keeps long names such as "Other / Unclassified Hybrid Sample"
        // whole. The expected name is read as UTF-8.
        EXPECT_EQ (p.getName (100), juce::String::fromUTF8 (row.name));
        // The default is stored normalised, so it is converted back to raw units before the
        // comparison.
        EXPECT_FLOAT_EQ (p.convertFrom0to1 (p.getDefaultValue()), row.defaultValue);
        EXPECT_EQ (p.getCurrentValueAsText(), row.defaultText);
        EXPECT_EQ (p.getVersionHint(), 1);
        EXPECT_TRUE (p.isAutomatable());
        EXPECT_FALSE (p.isMetaParameter());
        // Units live in the value text ("0.0 dB", "100%"), so the label stays empty.
        EXPECT_EQ (p.getLabel(), "");
    }
}

TEST_F (ProcessorParameters, EveryLaneFollowsTheTable)
{
    std::set<juce::String> ids;

    for (auto* p : params)
        ids.insert (dynamic_cast<juce::RangedAudioParameter*> (p)->getParameterID());

    // 162 distinct IDs across 162 parameters means no two parameters share an ID.
    EXPECT_EQ (ids.size(), 162u);

    for (int lane = 0; lane < kNumInst; ++lane)
    {
        for (int k = 0; k < Parameters::kNumLaneParams; ++k)
        {
            const auto& row = Parameters::kLane[(size_t) k];
            auto& p = ranged (Parameters::hostIndex (lane, (Parameters::LaneParam) k));
            EXPECT_EQ (p.getParameterID(), juce::String (kTable[(size_t) lane].key) + "." + row.id);
            // The lane name and the row name are joined with nothing in between, so a row name
            // carries its own leading space: "Kick" plus " Mode" gives "Kick Mode".
            EXPECT_EQ (p.getName (100), juce::String::fromUTF8 (kTable[(size_t) lane].name) + row.name);
            EXPECT_FLOAT_EQ (p.convertFrom0to1 (p.getDefaultValue()), row.def);
            EXPECT_FLOAT_EQ (p.getNormalisableRange().start, row.min);
            EXPECT_FLOAT_EQ (p.getNormalisableRange().end, row.max);
        }
    }

    // The editor attaches by these IDs; every one must resolve.
    for (int lane = 0; lane < kNumInst; ++lane)
        for (const auto* suffix : { "mode", "gain", "pan", "velSense", "mute", "solo", "hybSynth", "hybSample" })
            EXPECT_NE (processor.apvts.getParameter (ParamIDs::slotId ((Inst) lane, suffix)), nullptr);
}

TEST_F (ProcessorParameters, TextsOfSetValues)
{
    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };
    // Includes ±0.1 dB to check the sign on small gains, and 0.125 to check that a half percent
    // rounds up.
    const Case cases[] {
        { "masterGainDb", 12.0f, "+12.0 dB" },  { "masterGainDb", -24.0f, "-24.0 dB" },
        { "tomL.gain", 6.0f, "+6.0 dB" },       { "tomL.gain", -3.5f, "-3.5 dB" },
        { "tomL.gain", 0.1f, "+0.1 dB" },       { "tomL.gain", -0.1f, "-0.1 dB" },
        { "hatO.velSense", 0.456f, "46%" },     { "hatO.velSense", 0.125f, "13%" },
        { "hatO.velSense", 0.0f, "0%" },        { "kick.mode", 0.0f, "Sample" },
        { "kick.mode", 2.0f, "Hybrid" },        { "kick.mute", 1.0f, "On" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + juce::String (c.value));
        auto* p = processor.apvts.getParameter (c.id);
        ASSERT_NE (p, nullptr);
        // setValueNotifyingHost takes a normalised value, so the raw value is converted first.
        p->setValueNotifyingHost (p->convertTo0to1 (c.value));
        EXPECT_EQ (p->getCurrentValueAsText(), c.text);
    }
}

TEST (ParameterTexts, GainAndPercent)
{
    EXPECT_EQ (Parameters::gainText (0.0f), "0.0 dB");
    EXPECT_EQ (Parameters::gainText (0.1f), "+0.1 dB");
    EXPECT_EQ (Parameters::gainText (-0.1f), "-0.1 dB");
    EXPECT_EQ (Parameters::gainText (12.0f), "+12.0 dB");
    EXPECT_EQ (Parameters::gainText (-24.0f), "-24.0 dB");
    // 0.04 displays as 0.0, and the sign appears only on values that display as nonzero.
    EXPECT_EQ (Parameters::gainText (0.04f), "0.0 dB");

    EXPECT_EQ (Parameters::percentText (1.0f), "100%");
    EXPECT_EQ (Parameters::percentText (0.456f), "46%");
    EXPECT_EQ (Parameters::percentText (0.0f), "0%");
    EXPECT_EQ (Parameters::percentText (0.125f), "13%"); // halves away from zero
    // The same rule at 37.5 gives 38.
    EXPECT_EQ (Parameters::percentText (0.375f), "38%");
}

TEST (ParamIDs, SlotIdClampsTheLane)
{
    // noInst has no slot of its own and is given the "other" lane's ID.
    EXPECT_EQ (ParamIDs::slotId (noInst, "mode"), "other.mode");
    EXPECT_EQ (ParamIDs::slotId (rim, "gain"), "rim.gain");
    EXPECT_EQ (ParamIDs::slotId (hatC, "velSense"), "hatC.velSense");
}

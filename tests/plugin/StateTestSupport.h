#pragma once

// Helpers for the saved-state and user-file tests: state blocks from XML text and back, a counting
// listener, a processor with every saved field moved away from its default, and a home folder of
// the test's own.

#include "plugin/PluginProcessor.h"

#include "../core/TestAudioFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace StateTest
{
inline juce::MemoryBlock blockFromXml (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

inline juce::MemoryBlock blockFromText (const juce::String& xmlText)
{
    const auto xml = juce::parseXML (xmlText);
    EXPECT_NE (xml, nullptr) << xmlText;
    return xml != nullptr ? blockFromXml (*xml) : juce::MemoryBlock();
}

inline juce::MemoryBlock saveState (TolvoAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

inline std::unique_ptr<juce::XmlElement> saveStateXml (TolvoAudioProcessor& p)
{
    const auto block = saveState (p);
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

inline void restore (TolvoAudioProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

struct CountingListener : TolvoAudioProcessor::Listener
{
    explicit CountingListener (TolvoAudioProcessor& p) : processor (p) { processor.listeners.add (this); }
    ~CountingListener() override { processor.listeners.remove (this); }
    void tolvOStateChanged() override { ++calls; }

    TolvoAudioProcessor& processor;
    int calls = 0;
};

inline float paramValue (TolvoAudioProcessor& p, const juce::String& id)
{
    return p.apvts.getRawParameterValue (id)->load();
}

inline void setParam (TolvoAudioProcessor& p, const juce::String& id, float value)
{
    auto* param = p.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

// Moves every field the saved state carries away from its default (the loop's source file aside).
inline void makeEverythingNonDefault (TolvoAudioProcessor& p)
{
    setParam (p, "masterGainDb", -6.5f);
    setParam (p, "syncToHost", 1.0f);
    p.apvts.state.setProperty ("uiScale", 125, nullptr);

    auto& sn = p.engine.sources[Inst::snare];
    sn.mode = 2;
    sn.gainDb = -3.5f;
    sn.pan = 0.25f;
    sn.velSense = 0.5f;
    sn.hybSynth = 0.3f;
    sn.hybSample = 0.9f;
    sn.mute = true;
    sn.patch.set (Synth::Param::tonPitch, 321.5f);
    sn.extras[1].enabled = true;
    sn.extras[1].kind = 1;
    sn.extras[1].gain = 0.5f;
    sn.extras[1].pan = -0.4f;
    sn.extras[1].tune = 7.0f;
    sn.extras[1].patch.set (Synth::Param::nzDecay, 123.25f);
    p.syncApvtsFromEngineSlot (Inst::snare);

    auto& hat = p.engine.sources[Inst::hatC];
    hat.solo = true;
    hat.mode = 0;
    p.syncApvtsFromEngineSlot (Inst::hatC);

    p.noteMap[kick] = 35;
    p.noteMap[other] = 100;

    p.exportOptions.division = 16;
    p.exportOptions.strength = 0.75f;
    p.exportOptions.swing = true;
    p.exportOptions.swingAmount = 0.3f;
    p.autoQuantize = true;

    p.laneVisible[tomM] = false;
    p.laneVisible[other] = false;

    p.analysisResult.bpm = 93.5;
    p.analysisResult.loopBeats = 8.0;
    p.analysisResult.duration = 5.13;

    auto hit = [] (double t, float v, Inst lane, Inst sug, float conf, bool flag, bool user)
    {
        Analysis::Hit h;
        h.time = t;
        h.velocity = v;
        h.inst = lane;
        h.suggestion = sug;
        h.confidence = conf;
        h.flagged = flag;
        h.user = user;
        return h;
    };
    p.analysisResult.hits = { hit (0.0, 1.0f, kick, kick, 0.9f, false, false),
                              hit (0.321, 0.55f, snare, clap, 0.4f, true, false),
                              hit (0.25, 0.3f, other, hatC, 0.2f, true, false),
                              hit (1.7, 0.8f, crash, crash, 1.0f, false, true) };
}

// An environment variable pointed at a fresh temporary folder for the life of the object.
struct TemporaryFolderVariable
{
    TemporaryFolderVariable (const char* variableName, const char* prefix)
        : variable (variableName),
          folder (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (TestAudio::uniqueName (prefix)))
    {
        folder.createDirectory();
        if (const char* old = std::getenv (variable))
        {
            previous = old;
            wasSet = true;
        }
        setenv (variable, folder.getFullPathName().toRawUTF8(), 1);
    }

    ~TemporaryFolderVariable()
    {
        if (wasSet)
            setenv (variable, previous.toRawUTF8(), 1);
        else
            unsetenv (variable);
        folder.deleteRecursively();
    }

    const char* variable;
    juce::File folder;
    juce::String previous;
    bool wasSet = false;
};

// HOME pointed at a fresh temporary folder for the life of the object (JUCE 7.0.5 finds the user
// application-data folder through HOME and ignores XDG_CONFIG_HOME).
struct TemporaryHome : TemporaryFolderVariable
{
    TemporaryHome() : TemporaryFolderVariable ("HOME", "tolvo-home") {}
    const juce::File& home = folder;
};
} // namespace StateTest

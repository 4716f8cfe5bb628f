/*
 * Copies one lane's eight sound-source settings from the engine's atomics into the host parameters
 * of that lane, each through a notifying set so the host records the change. notifyListeners calls
 * each registered listener's state-changed method.
 */
#include "plugin/PluginProcessor.h"

// TEMPORARY: stand-ins for operations other branches are building; dropped when they land.
void TolvoAudioProcessor::syncApvtsFromEngineSlot (Inst inst)
{
    const auto& src = engine.sources[(size_t) inst];
    auto set = [&] (const char* suffix, float v)
    {
        // An ID with no parameter is skipped. The plain value goes through the parameter's own
        // range conversion to the 0..1 value the host stores.
        if (auto* p = apvts.getParameter (ParamIDs::slotId (inst, suffix)))
            p->setValueNotifyingHost (p->convertTo0to1 (v));
    };
    set (ParamIDs::mode, (float) src.mode.load());
    set (ParamIDs::gain, src.gainDb.load());
    set (ParamIDs::pan, src.pan.load());
    set (ParamIDs::mute, src.mute.load() ? 1.0f : 0.0f);
    set (ParamIDs::solo, src.solo.load() ? 1.0f : 0.0f);
    set (ParamIDs::hybSynth, src.hybSynth.load());
    set (ParamIDs::hybSample, src.hybSample.load());
    set (ParamIDs::velSense, src.velSense.load());
}

void TolvoAudioProcessor::refreshPreviewHits() {}
void TolvoAudioProcessor::refreshPreviewAudio() {}
void TolvoAudioProcessor::notifyListeners() { listeners.call ([] (Listener& l) { l.tolvOStateChanged(); }); }
void TolvoAudioProcessor::applyGrooveData (const GroovePreset&) {}

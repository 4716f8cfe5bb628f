/*
 * Runs a fixed pool of 96 voices, each of which can carry a synth part and a sample part, and
 * mixes them into an output buffer. `triggerHit` reads a lane's sound source (mute, solo, mode,
 * gains, patches, banks) and calls `triggerSynthLayer` or `triggerSampleLayer` once per layer.
 * Those calls take a voice through `startVoice`, which steals the oldest voice when none is free.
 * `renderNextBlock` adds every active voice into the buffer and frees a voice once both of its
 * parts have ended. `prepare` must run first: it sets the rate, resets every voice and gives every
 * layer fresh round-robin counters.
 */
#include "sound/VidiEngine.h"

#include <algorithm>
#include <cmath>

namespace Engine
{

namespace
{
// Pan clamped to [-1, 1]; a pan that is not a number plays in the centre.
float clampPan (float pan)
{
    return std::isnan (pan) ? 0.0f : juce::jlimit (-1.0f, 1.0f, pan);
}

// A gain that is not finite would put NaN into the mix: such a layer sounds silent instead.
float finiteGain (float g)
{
    return std::isfinite (g) ? g : 0.0f;
}

// Equal-power pan law: at the centre both sides get sqrt(0.5), about 0.707, and at pan -1 the left
// gets 1 and the right 0.
float leftGain (float pan)  { return std::sqrt ((1.0f - pan) * 0.5f); }
float rightGain (float pan) { return std::sqrt ((1.0f + pan) * 0.5f); }

// Velocity curve of the sample layers, with a floor of 0.15.
float sampleVelocityGain (float velocity)
{
    // The 0.7 exponent lifts soft hits: velocity 0.5 gives about 0.616. Velocity 0.05 gives about
    // 0.123, which is raised to the 0.15 floor.
    const float p = std::pow (velocity, 0.7f);
    return p < 0.15f ? 0.15f : std::min (1.0f, p);
}

bool hasSoundSource (const Synth::PatchValues& patch)
{
    // Only the four source levels count; resonator mix alone has nothing to ring, so it does not
    // make a patch audible.
    for (int index : { Synth::Param::tonLevel, Synth::Param::nzLevel, Synth::Param::mtLevel, Synth::Param::bsLevel })
        if (! (patch[index] <= 0.0f)) // a level that is not a number counts as sounding
            return true;
    return false;
}

void freshCounters (RoundRobinState& rr)
{
    // A new vector is built because atomics can be neither copied nor moved; the old counters are
    // replaced by a move assignment.
    std::vector<std::atomic<juce::uint32>> counters (kRoundRobinCounters);
    for (auto& c : counters)
        c.store (0);
    rr.counters = std::move (counters);
}
} // namespace

//==============================================================================
void VidiEngine::prepare (double newSampleRate, int /*blockSize*/)
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;

    // All voices are cleared, so stale sample pointers or synth state from the previous rate
    // cannot keep playing.
    for (auto& v : voices)
        resetVoice (v);

    stampCounter = 0;

    for (auto& source : sources)
    {
        freshCounters (source.rr);
        for (auto& layer : source.extras)
            freshCounters (layer.rr);
    }
}

VidiEngine::Voice& VidiEngine::allocVoice()
{
    // Free voices are preferred. Otherwise the smallest start stamp wins, and on a tie the lower
    // index wins.
    for (auto& v : voices)
        if (! v.active)
            return v;

    auto* oldest = &voices[0];
    for (auto& v : voices)
        if (v.startStamp < oldest->startStamp)
            oldest = &v;
    return *oldest;
}

void VidiEngine::resetVoice (Voice& v)
{
    v = Voice {};
}

VidiEngine::Voice& VidiEngine::startVoice (Inst inst, int group, float amp)
{
    auto& v = allocVoice();
    resetVoice (v); // a stolen voice is cut at once
    v.active = true;
    // The pre-increment makes the first stamp 1, so a started voice always has a larger stamp than
    // a reset one (0).
    v.startStamp = ++stampCounter;
    v.inst = inst;
    v.chokeGroup = group;
    v.amp = finiteGain (amp);
    return v;
}

void VidiEngine::triggerSynthLayer (Inst inst, int group, float amp, const Synth::PatchValues& patch,
                                    float layerGain, float pan, float tuneSemitones, float velocity, uint32_t seed)
{
    // A patch with no audible source returns before `startVoice`, so it steals no voice.
    if (! hasSoundSource (patch))
        return;

    // A tuning whose ratio overflows or vanishes would only ever produce NaN or nothing.
    const float ratio = std::exp2 (tuneSemitones / 12.0f);
    if (! (ratio > 0.0f && std::isfinite (ratio)))
        return;

    auto& v = startVoice (inst, group, amp);
    v.synthActive = true;
    // The voice gets the engine's rate before `trigger` so the synth runs at the current output
    // rate.
    v.synth.sampleRate = sampleRate;
    v.synth.trigger (patch, velocity, tuneSemitones, seed);
    v.synthGain = finiteGain (layerGain);
    v.synthPan = clampPan (pan);
}

void VidiEngine::triggerSampleLayer (Inst inst, int group, float amp, const SampleBank* bank, RoundRobinState& rr,
                                     float layerGain, float pan, float tuneSemitones, float velocity)
{
    if (bank == nullptr || bank->zones.empty())
        return;

    // A negative zone index means no zone fits this velocity, and the layer starts nothing.
    const int zoneIndex = chooseZone (*bank, velocity);
    if (zoneIndex < 0)
        return;

    const auto* chosen = pickRoundRobin (bank->zones[(size_t) zoneIndex], zoneIndex, rr);
    if (chosen == nullptr || *chosen == nullptr)
        return;

    const auto& sample = **chosen;
    if (sample.buffer.getNumSamples() < 1 || sample.buffer.getNumChannels() < 1)
        return;

    // File rate over output rate, times the tuning ratio. Example: a 48000 Hz file at 44100 Hz
    // output, tuned +12 semitones, plays at about 1.088 × 2 ≈ 2.177 source samples per output
    // sample.
    const double rate = (sample.sampleRate / sampleRate) * std::exp2 ((double) tuneSemitones / 12.0);
    if (! (rate >= kMinPlayRate)) // also refuses a rate that is not a number
        return;

    auto& v = startVoice (inst, group, amp);
    v.sampleActive = true;
    v.sample = *chosen;
    v.playPos = 0.0;
    v.playRate = rate;
    // Velocity shapes sample layers only through this gain.
    v.sampleGain = finiteGain (layerGain) * sampleVelocityGain (velocity);
    v.samplePan = clampPan (pan);
}

void VidiEngine::chokeGroup (int group)
{
    for (auto& v : voices)
    {
        // Voices in other groups, and voices already finished, are left as they are.
        if (! v.active || v.chokeGroup != group)
            continue;

        if (v.synthActive)
        {
            if (v.synth.active)
            {
                v.synth.fading = true;
                // At 44100 Hz the fade lasts 132.3 samples, a step of about 0.00756. At very low
                // rates the 8-sample floor sets the step to 1/8.
                v.synth.fadeStep = 1.0f / std::max ((float) v.synth.sampleRate * 0.003f, 8.0f);
            }
            // A synth part that had already ended frees the voice at once, since nothing is left
            // to fade.
            v.active = v.synth.active;
        }
        else
        {
            v.active = false;
        }

        // Sample parts have no fade and stop on the spot.
        v.sampleActive = false;
    }
}

//==============================================================================
void VidiEngine::renderSynthPart (Voice& v, float* left, float* right, int numSamples)
{
    auto& synth = v.synth;
    const float g = v.amp * v.synthGain;

    // With a one-channel buffer the synth part is added without panning, at its full gain.
    if (right == nullptr)
    {
        for (int i = 0; i < numSamples && synth.active; ++i)
            left[i] += synth.process() * g;
        return;
    }

    const float gL = leftGain (v.synthPan) * g;
    const float gR = rightGain (v.synthPan) * g;

    // The loop stops early once the synth reports it has ended; the remaining samples get nothing.
    for (int i = 0; i < numSamples && synth.active; ++i)
    {
        const float s = synth.process();
        left[i] += s * gL;
        right[i] += s * gR;
    }
}

// Returns true when the sample still plays after numSamples samples.
bool VidiEngine::renderSamplePart (Voice& v, float* left, float* right, int numSamples)
{
    const auto& buffer = v.sample->buffer;
    // Interpolation reads `a[k + 1]`, so playback must stop before the last frame. A buffer of 100
    // frames gives last = 99.
    const double last = (double) (buffer.getNumSamples() - 1);
    const float* a = buffer.getReadPointer (0);
    const float* b = buffer.getNumChannels() > 1 ? buffer.getReadPointer (1) : nullptr;
    const float g = v.amp * v.sampleGain;
    // The left gain is panned only for a mono file going to a stereo buffer. A stereo file keeps
    // its own image at gain g, and a mono buffer gets g unpanned.
    const float gL = right != nullptr && b == nullptr ? leftGain (v.samplePan) * g : g;
    const float gR = rightGain (v.samplePan) * g;

    for (int i = 0; i < numSamples; ++i)
    {
        // Example: with last = 99, a position of 98.5 reads frames 98 and 99, and 99.0 ends the
        // sample. A one-frame buffer has last = 0 and ends on its first call.
        if (! (v.playPos < last)) // ended, or a position that is not a number
        {
            v.sampleActive = false;
            return false;
        }

        const int k = (int) v.playPos;
        const float frac = (float) (v.playPos - (double) k);
        // Linear interpolation between the two frames around the read position.
        const float x = a[k] + (a[k + 1] - a[k]) * frac;

        if (b == nullptr)
        {
            left[i] += x * gL;
            if (right != nullptr)
                right[i] += x * gR;
        }
        else
        {
            const float y = b[k] + (b[k + 1] - b[k]) * frac;
            if (right != nullptr)
            {
                left[i] += x * g; // a stereo sample keeps its own image
                right[i] += y * g;
            }
            else
            {
                // A stereo file going to a mono buffer is summed, not averaged, so it can be up to
                // twice as loud as one channel.
                left[i] += (x + y) * g;
            }
        }

        v.playPos += v.playRate;
    }

    return true;
}

void VidiEngine::renderNextBlock (juce::AudioBuffer<float>& buffer, int startSample, int numSamples)
{
    if (buffer.getNumChannels() < 1 || numSamples <= 0 || startSample < 0)
        return;

    // Writes stop at the buffer's end: startSample 500, numSamples 64 on a 512-sample buffer
    // renders 12 samples.
    numSamples = std::min (numSamples, buffer.getNumSamples() - startSample);
    if (numSamples <= 0)
        return;

    const juce::ScopedNoDenormals noDenormals; // decaying tails must not fall into slow arithmetic
    float* left = buffer.getWritePointer (0, startSample);
    float* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1, startSample) : nullptr;

    for (auto& v : voices)
    {
        if (! v.active)
            continue;

        bool still = false;

        // A voice stays active if either part still sounds after this block; `still` records the
        // synth's answer.
        if (v.synthActive)
        {
            renderSynthPart (v, left, right, numSamples);
            still = v.synth.active;
        }

        // The null check on `sample` stops a voice with `sampleActive` set but no sample from
        // being read.
        if (v.sampleActive && v.sample != nullptr)
            v.active = renderSamplePart (v, left, right, numSamples) || still;
        else
            v.active = still;
    }
}

//==============================================================================
namespace
{
bool anySolo (const VidiEngine& engine)
{
    // Checks every lane's solo flag; called on each trigger that is not itself soloed.
    for (const auto& s : engine.sources)
        if (s.solo.load())
            return true;
    return false;
}

} // namespace

bool triggerHit (VidiEngine& engine, Inst lane, float velocity, uint32_t seq)
{
    if (lane < 0 || lane >= kNumInst)
        return false;

    auto& src = engine.sources[(size_t) lane];

    // When any lane is soloed, only soloed lanes play, and mute wins over solo.
    if (src.mute.load() || (! src.solo.load() && anySolo (engine)))
        return false;

    const int group = chokeGroupFor (lane);
    // Only group 1 chokes, and it happens before the new hit starts, so the new hit is never cut
    // by its own choke.
    if (group == 1)
        engine.chokeGroup (group);

    const float amp = laneAmp (src.gainDb.load());
    const float ev = effectiveVelocity (velocity, src.velSense.load());
    const float pan = src.pan.load();
    const int mode = src.mode.load();

    // In hybrid mode each main layer is weighted by its own hybrid gain; in a single mode the one
    // layer plays at 1.
    if (mode == modeSynth || mode == modeHybrid)
        engine.triggerSynthLayer (lane, group, amp, src.patch.snapshot(),
                                  mode == modeHybrid ? src.hybSynth.load() : 1.0f, pan, 0.0f, ev, seq);

    if (mode == modeSample || mode == modeHybrid)
    {
        // The snapshot keeps the bank alive through the call, so a bank swapped in meanwhile
        // cannot free the zones in use.
        const auto bank = snapshotBank (src);
        engine.triggerSampleLayer (lane, group, amp, bank.get(), src.rr,
                                   mode == modeHybrid ? src.hybSample.load() : 1.0f, pan, 0.0f, ev);
    }

    // Extra layers get seq + 1, seq + 2 and so on, counting only enabled layers, so enabling a
    // layer changes the seeds of the layers after it.
    uint32_t seed = seq;

    for (auto& layer : src.extras)
    {
        if (! layer.enabled.load())
            continue;

        ++seed;
        // The layer offset is added to the source pan and limited: 0.8 + 0.5 plays at 1.0.
        const float layerPan = juce::jlimit (-1.0f, 1.0f, pan + layer.pan.load());

        // A kind of 0 is a synth layer, and any other kind plays samples.
        if (layer.kind.load() == 0)
            engine.triggerSynthLayer (lane, group, amp, layer.patch.snapshot(), layer.gain.load(), layerPan,
                                      layer.tune.load(), ev, seed);
        else
        {
            const auto bank = snapshotBank (layer);
            engine.triggerSampleLayer (lane, group, amp, bank.get(), layer.rr, layer.gain.load(), layerPan,
                                       layer.tune.load(), ev);
        }
    }

    return true;
}

} // namespace Engine

#pragma once

#include "sound/DrumVoice.h"
#include "sound/SoundSource.h"

#include <array>
#include <cstdint>

namespace Engine
{

// The 96-voice playback engine. One thread at a time drives it (the audio thread for the live engine,
// the message thread for an offline bounce); triggers and rendering allocate nothing and take no
// lock. The sources are read by the caller, who passes patch, bank and counters to the triggers.
struct VidiEngine
{
    static constexpr int kNumVoices = 96;

    struct Voice
    {
        bool active = false;
        uint64_t startStamp = 0;
        Inst inst = other; // stored, not used
        int32_t chokeGroup = -1;
        float amp = 1.0f;

        bool synthActive = false;
        Synth::DrumVoice synth;
        float synthGain = 1.0f;
        float synthPan = 0.0f;

        bool sampleActive = false;
        std::shared_ptr<const SampleData> sample; // keeps the sample alive after its bank is replaced
        double playPos = 0.0;
        double playRate = 1.0;
        float sampleGain = 1.0f;
        float samplePan = 0.0f;
    };

    VidiEngine() = default;
    VidiEngine (const VidiEngine&) = delete;
    VidiEngine& operator= (const VidiEngine&) = delete;

    // Sets the output rate (44100 for a rate that is not above 0), silences every voice, restarts the
    // stamps and gives every layer fresh round-robin counters. blockSize is not used.
    void prepare (double newSampleRate, int blockSize);

    // The voice the next start will use: the first free one, else the oldest start.
    Voice& allocVoice();

    void triggerSynthLayer (Inst inst, int chokeGroup, float amp, const Synth::PatchValues& patch,
                            float layerGain, float pan, float tuneSemitones, float velocity, uint32_t seed);

    // The caller keeps bank alive for the call (the pointer of its snapshot); rr belongs to the same layer.
    void triggerSampleLayer (Inst inst, int chokeGroup, float amp, const SampleBank* bank, RoundRobinState& rr,
                             float layerGain, float pan, float tuneSemitones, float velocity);

    // Stops the sample parts of every active voice in the group at once and fades its synth parts
    // over 3 ms (at least 8 samples).
    void chokeGroup (int group);

    // Adds numSamples samples of every active voice from startSample on; never clears the buffer.
    // Channel 0 is left, channel 1 right; a one-channel buffer gets every part unpanned.
    void renderNextBlock (juce::AudioBuffer<float>& buffer, int startSample, int numSamples);

    std::array<Voice, kNumVoices> voices;
    std::array<SoundSource, kNumInst> sources;
    uint64_t stampCounter = 0;
    double sampleRate = 44100.0;

private:
    Voice& startVoice (Inst inst, int chokeGroup, float amp);
    static void resetVoice (Voice& v);
    void renderSynthPart (Voice& v, float* left, float* right, int numSamples);
    bool renderSamplePart (Voice& v, float* left, float* right, int numSamples);
};

// Slowest sample playback accepted: ten octaves below the sample's own pitch. Slower rates (a tuning
// of -inf, a near-zero file rate) would keep a voice busy forever, so such a layer starts nothing.
constexpr double kMinPlayRate = 1.0 / 1024.0;

// Starts one hit on a lane as its sound source says: mute and solo, the hat choke, the main synth
// and/or sample layer by mode, then the enabled extra layers. seq seeds the main synth layer; each
// enabled extra layer takes the next number. Returns false when mute or solo dropped the hit.
// Audio-thread safe: atomics, one spin-locked pointer copy per sample layer, no allocation.
bool triggerHit (VidiEngine& engine, Inst lane, float velocity, uint32_t seq);

} // namespace Engine

// The audio callback: host parameters into the lanes, MIDI notes and the loop preview into
// triggers, transport following, and sample-accurate rendering of the triggers.
#include "plugin/PluginProcessor.h"
#include "plugin/InPlaceStableSort.h"
#include "plugin/PreviewClock.h"
#include "plugin/SaneRanges.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr double kFallbackSampleRate = 44100.0;
    constexpr double kPreviewAudioRate = 44100.0;
    constexpr double kUnknownTempoBeatsPerSecond = 2.0;   // prediction rate when the host gives no tempo
    constexpr double kRelockThresholdBeats = 0.02;
}

//==============================================================================================
TolvoAudioProcessor::BlockTransport TolvoAudioProcessor::readTransport (bool sync) const
{
    BlockTransport t;
    t.sync = sync;

    if (! sync)
    {
        t.stopped = ! playing.load();
        return t;
    }

    auto* head = getPlayHead();
    if (head == nullptr)
        return t;

    const auto position = head->getPosition();
    if (! position.hasValue() || ! position->getIsPlaying())
        return t;

    t.stopped = false;

    // A tempo or position that is no number, or a tempo no loop has, counts as not given.
    if (const auto bpm = position->getBpm(); bpm.hasValue() && SaneRanges::isSaneBpm (*bpm))
        t.hostBpm = *bpm;

    if (const auto ppq = position->getPpqPosition(); ppq.hasValue() && std::isfinite (*ppq))
    {
        t.hasHostPosition = true;
        t.ppq = *ppq;
    }

    return t;
}

std::vector<TolvoAudioProcessor::Trigger> TolvoAudioProcessor::reservedTriggerList()
{
    std::vector<Trigger> list;
    list.reserve (kMaxTriggersPerBlock);
    return list;
}

bool TolvoAudioProcessor::addTrigger (int offset, Inst inst, float velocity)
{
    // Beyond the reserved capacity a block's further triggers are dropped: growing the list would
    // allocate on the audio thread, and thousands of notes in one block are inaudible as such.
    if (blockTriggers.size() >= blockTriggers.capacity())
        return false;

    ++triggerSeq;   // unsigned: wraps
    blockTriggers.push_back ({ offset, inst, velocity, triggerSeq });
    return true;
}

void TolvoAudioProcessor::collectMidiTriggers (const juce::MidiBuffer& midi, int numSamples)
{
    for (const auto metadata : midi)
    {
        if (metadata.numBytes < 3)
            continue;

        const auto* data = metadata.data;
        if ((data[0] & 0xf0) != 0x90 || data[2] == 0)
            continue;

        const auto lane = noteMap.laneForNote (data[1]);
        if (lane != noInst)
            addTrigger (std::clamp (metadata.samplePosition, 0, std::max (numSamples - 1, 0)), lane,
                        (float) data[2] / 127.0f);
    }
}

//==============================================================================================
void TolvoAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    buffer.clear();

    const int numSamples = buffer.getNumSamples();
    const double hostRate = getSampleRate();
    const double sr = (hostRate > 0.0 && std::isfinite (hostRate)) ? hostRate : kFallbackSampleRate;

    // The host parameters are the authority for the per-lane settings: they go into the engine first.
    for (int lane = 0; lane < kNumInst; ++lane)
        Parameters::copyIntoSource (laneParameters, lane, engine.sources[(size_t) lane]);

    blockTriggers.clear();
    collectMidiTriggers (midi, numSamples);

    const bool sync = syncToHostValue != nullptr && syncToHostValue->load() > 0.5f;
    const auto transport = readTransport (sync);

    if (transport.stopped)
        hostLocked = false;
    else
        runPreview (buffer, numSamples, sr, transport);

    renderInSegments (engine, buffer, numSamples, blockTriggers);

    const float dB = masterGainDbValue != nullptr ? masterGainDbValue->load() : 0.0f;
    buffer.applyGain (dB > -100.0f ? std::pow (10.0f, 0.05f * dB) : 0.0f);
}

void TolvoAudioProcessor::runPreview (juce::AudioBuffer<float>& buffer, int numSamples, double sr,
                                      const BlockTransport& transport)
{
    const double ppq = transport.ppq;
    const double hostBpm = transport.hostBpm;

    if (restartRequested.exchange (false))
    {
        hostLocked = false;
        playBeat = 0.0;
        audioReadPos = 0.0;
        resynthContinuous = false;
        skipWindow.active = false;
    }

    const bool resynth = previewMode.load() == 0;
    const auto hits = resynth ? previewHits.load() : nullptr;
    const auto audio = previewAudio.load();

    // Loop length for the lock: the snapshot of the playing mode, 16 beats without one.
    double lockBeats = SaneRanges::kFallbackLoopBeats;
    if (resynth && hits != nullptr)
        lockBeats = SaneRanges::clampLoopBeats (hits->loopBeats);
    else if (! resynth && audio != nullptr)
        lockBeats = SaneRanges::clampLoopBeats (audio->loopBeats);

    // Host lock: re-lock on the first synced block and whenever the host leaves its own predicted
    // path (a seek or a cycle jump).
    bool locked = false;
    bool relocked = false;
    const double beatBeforeLock = playBeat;
    const bool wasContinuous = resynthContinuous;

    if (transport.sync && transport.hasHostPosition)
    {
        bool relock = true;
        if (hostLocked)
        {
            const double rate = hostBpm > 1.0 ? hostBpm / 60.0 : kUnknownTempoBeatsPerSecond;
            const double predicted = lastHostBeat + ((double) numSamples / sr) * rate;
            relock = std::abs (ppq - predicted) > kRelockThresholdBeats;
        }

        lastHostBeat = ppq;
        hostLocked = true;
        locked = true;

        if (relock)
        {
            relocked = true;
            const double r = PreviewClock::wrapBeat (ppq, lockBeats);
            const double f = r / lockBeats;
            playBeat = lockBeats * f;
            if (audio != nullptr)
                audioReadPos = f * (double) audio->audio.size();
        }
    }
    else
    {
        hostLocked = false;
    }

    if (resynth)
        playResynth (hits.get(), numSamples, sr, locked ? hostBpm : 0.0, relocked, beatBeforeLock, wasContinuous);
    else
        playOriginal (audio.get(), buffer, numSamples, sr);
}

void TolvoAudioProcessor::playOriginal (const PreviewAudioSet* audio, juce::AudioBuffer<float>& buffer, int numSamples, double sr)
{
    resynthContinuous = false;   // the hit position does not move while the audio plays

    if (audio == nullptr || audio->audio.empty() || buffer.getNumChannels() == 0)
        return;

    const auto& samples = audio->audio;
    const double n = (double) samples.size();
    const double rate = kPreviewAudioRate / sr;

    double pos = audioReadPos;
    if (! (pos >= 0.0 && pos < n))
        pos = PreviewClock::wrapBeat (pos, n);

    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getNumChannels() > 1 ? buffer.getWritePointer (1) : nullptr;
    const size_t count = samples.size();

    for (int i = 0; i < numSamples; ++i)
    {
        const size_t k = (size_t) pos % count;
        const size_t k1 = (k + 1) % count;
        const float frac = (float) (pos - std::floor (pos));
        const float v = (1.0f - frac) * samples[k] + frac * samples[k1];
        left[i] += v;
        if (right != nullptr)
            right[i] += v;

        pos += rate;
        if (pos >= n)
            pos -= n;
    }

    audioReadPos = pos;
    playheadFraction.store ((float) (pos / std::max (n, 1.0)));
}

void TolvoAudioProcessor::playResynth (const PreviewSet* set, int numSamples, double sr, double hostBpm,
                                       bool relocked, double beatBeforeLock, bool wasContinuous)
{
    if (set == nullptr || set->hits.empty())
        return;

    PreviewClock::Segmenting seg;
    seg.loopBeats = SaneRanges::clampLoopBeats (set->loopBeats);
    const double tempo = hostBpm > 1.0 ? hostBpm
                                       : (SaneRanges::isSaneBpm (set->bpm) ? set->bpm : SaneRanges::kFallbackBpm);
    seg.secondsPerBeat = 60.0 / std::max (tempo, 1.0);
    seg.sampleRate = sr;
    seg.numSamples = numSamples;

    const double L = seg.loopBeats;
    const double start = PreviewClock::wrapBeat (playBeat, L);
    const auto emit = [this] (int offset, const PreviewHit& h) { addTrigger (offset, h.inst, h.velocity); };

    if (relocked)
    {
        // A re-lock that lands next to where playback already was keeps every hit to one start;
        // a real jump also takes a hit lying a hair before the new position.
        const double own = PreviewClock::wrapBeat (beatBeforeLock, L);
        const double d = PreviewClock::circularDistance (own, start, L);
        skipWindow.active = false;

        if (wasContinuous && std::abs (d) <= PreviewClock::kContinuousRelockBeats)
        {
            if (d > 0.0)
                PreviewClock::fireWindowAt (set->hits, L, own, start, 0, emit);
            else if (d < 0.0)
                skipWindow = { true, start, own };
        }
        else
        {
            const double from = PreviewClock::wrapBeat (start - PreviewClock::kJumpToleranceBeats, L);
            PreviewClock::fireWindowAt (set->hits, L, from, start, 0, emit);
        }
    }

    const double beat = PreviewClock::runBlock (set->hits, seg, start, skipWindow, emit);

    playBeat = beat;
    resynthContinuous = true;
    playheadFraction.store ((float) (beat / L));
}

//==============================================================================================
void TolvoAudioProcessor::renderInSegments (Engine::VidiEngine& engine, juce::AudioBuffer<float>& buffer,
                                            int numSamples, std::vector<Trigger>& triggers)
{
    InPlace::stableSort (triggers.begin(), triggers.end(),
                       [] (const Trigger& a, const Trigger& b) { return a.offset < b.offset; });

    int cursor = 0;

    for (const auto& t : triggers)
    {
        const int off = std::clamp ((int) t.offset, 0, std::max (numSamples, 0));
        if (off > cursor)
        {
            engine.renderNextBlock (buffer, cursor, off - cursor);
            cursor = off;
        }

        // The lane rules (mute, solo, hat choke, layers by mode, extra layers) live with the engine.
        Engine::triggerHit (engine, (Inst) std::clamp ((int) t.inst, 0, kNumInst - 1), t.velocity, t.seq);
    }

    if (cursor < numSamples)
        engine.renderNextBlock (buffer, cursor, numSamples - cursor);
}

// Operations that keep the loop state (hit list, tempo, lane visibility, quantise settings)
// consistent and publish what the audio thread plays. Message thread; each takes stateLock around
// its reads and edits, so that a host's state call on another thread never sees a half-made change.
#include "plugin/PluginProcessor.h"
#include "plugin/LoopQuantize.h"
#include "plugin/SaneRanges.h"

#include <algorithm>

namespace
{
    // The lane a hit plays: its own, or the classifier's suggestion for an unsure hit.
    // noInst when neither is a lane that can sound.
    Inst playableLane (const Analysis::Hit& hit) noexcept
    {
        const int lane = hit.inst == other ? (int) hit.suggestion : (int) hit.inst;
        return (lane >= 0 && lane < (int) other) ? (Inst) lane : noInst;
    }

    // The lane a hit shows in: like the playable lane, but other counts too.
    int visibleLane (const Analysis::Hit& hit) noexcept
    {
        return hit.inst == other ? (int) hit.suggestion : (int) hit.inst;
    }

    SaneRanges::LoopTiming loopTimingOf (const Analysis::Result& result)
    {
        return SaneRanges::loopTiming (result.bpm, result.loopBeats, result.duration);
    }

    // The loop a groove makes; its hits take identifiers from nextHitId on.
    Analysis::Result grooveResult (const GroovePreset& groove, int& nextHitId)
    {
        // A tempo or length no loop can have (a damaged groove file) is replaced before anything reads it.
        const double bpm = std::isfinite (groove.bpm) && groove.bpm <= SaneRanges::kMaxBpm ? groove.bpm
                                                                                           : SaneRanges::kFallbackBpm;
        const double loopBeats = std::isfinite (groove.loopBeats) ? std::min (groove.loopBeats, SaneRanges::kMaxLoopBeats)
                                                                  : 0.0;

        Analysis::Result result;
        result.bpm = bpm;
        result.loopBeats = loopBeats;
        result.duration = loopBeats * 60.0 / std::max (bpm, 1.0);
        result.tempoConfidence = 1.0;
        result.summary = groove.name + " (" + groove.category + ")";
        result.hits.reserve (groove.hits.size());

        for (const auto& g : groove.hits)
        {
            if (! std::isfinite (g.time) || g.inst < 0 || g.inst >= kNumInst)
                continue;

            const float velocity = std::isfinite (g.velocity) ? std::clamp (g.velocity, 0.0f, 1.0f) : 0.0f;
            result.hits.push_back (Analysis::makeUserHit (nextHitId++, std::max (g.time, 0.0), g.inst, velocity));
        }
        return result;
    }

    // Unstable, like the rest of the editing; a damaged time sorts as 0 so the order stays total.
    void sortByTime (std::vector<Analysis::Hit>& hits)
    {
        std::sort (hits.begin(), hits.end(), [] (const Analysis::Hit& a, const Analysis::Hit& b)
                   { return SaneRanges::saneHitTime (a.time) < SaneRanges::saneHitTime (b.time); });
    }
}

LoopQuantize::Grid TolvoAudioProcessor::quantizeGrid() const
{
    return LoopQuantize::makeGrid (analysisResult.bpm, exportOptions.division, exportOptions.strength,
                                   exportOptions.swing, exportOptions.swingAmount);
}

//==============================================================================================
std::shared_ptr<const TolvoAudioProcessor::PreviewSet> TolvoAudioProcessor::makePreviewHits (const Analysis::Result& result)
{
    const auto timing = loopTimingOf (result);
    auto set = std::make_shared<PreviewSet>();
    set->bpm = timing.bpm;
    set->loopBeats = timing.loopBeats;
    set->hits.reserve (result.hits.size());

    for (const auto& hit : result.hits)
    {
        const auto lane = playableLane (hit);
        if (lane == noInst || ! SaneRanges::isSaneHitTime (hit.time))
            continue;

        set->hits.push_back ({ hit.time * timing.bpm / 60.0, lane, std::clamp (hit.velocity, 0.0f, 1.0f) });
    }

    return set;
}

std::shared_ptr<const TolvoAudioProcessor::PreviewAudioSet> TolvoAudioProcessor::makePreviewAudio (const Analysis::Result& result)
{
    const auto timing = loopTimingOf (result);
    auto set = std::make_shared<PreviewAudioSet>();
    set->bpm = timing.bpm;
    set->loopBeats = timing.loopBeats;
    set->audio = result.monoAudio;
    return set;
}

void TolvoAudioProcessor::refreshPreviewHits()
{
    const juce::ScopedLock lock (stateLock);
    previewHits.store (makePreviewHits (analysisResult));
}

void TolvoAudioProcessor::refreshPreviewAudio()
{
    const juce::ScopedLock lock (stateLock);
    previewAudio.store (makePreviewAudio (analysisResult));
}

void TolvoAudioProcessor::updateLaneVisibilityFromHits()
{
    const juce::ScopedLock lock (stateLock);
    bool seen[kNumInst] = {};
    bool anySeen = false;

    for (const auto& hit : analysisResult.hits)
    {
        const int lane = visibleLane (hit);
        if (lane >= 0 && lane < kNumInst)
            seen[lane] = anySeen = true;
    }

    for (int i = 0; i < kNumInst; ++i)
        laneVisible[(size_t) i] = anySeen ? seen[i] : true;
}

juce::uint32 TolvoAudioProcessor::laneVisibleMask() const
{
    const juce::ScopedLock lock (stateLock);
    juce::uint32 mask = 0;
    for (size_t lane = 0; lane < (size_t) kNumInst; ++lane)
        if (laneVisible[lane])
            mask |= 1u << lane;
    return mask;
}

// With the grid off nothing moves and the order stays. The grid takes the result's own tempo.
void TolvoAudioProcessor::quantizeHits (Analysis::Result& result) const
{
    const auto grid = LoopQuantize::makeGrid (result.bpm, exportOptions.division, exportOptions.strength,
                                              exportOptions.swing, exportOptions.swingAmount);
    if (! grid.isOn())
        return;

    for (auto& hit : result.hits)
        hit.time = SaneRanges::saneHitTime (LoopQuantize::quantizeTime (hit.time, grid));

    sortByTime (result.hits);
}

void TolvoAudioProcessor::quantizeHitsLocked()
{
    quantizeHits (analysisResult);
}

void TolvoAudioProcessor::quantizeAllHits()
{
    {
        const juce::ScopedLock lock (stateLock);
        if (! quantizeGrid().isOn())
            return;
        quantizeHitsLocked();
        markHitsEdited();
        refreshPreviewHits();
    }
    notifyListeners();
}

void TolvoAudioProcessor::addHitAt (double seconds, Inst lane)
{
    {
        const juce::ScopedLock lock (stateLock);
        double t = SaneRanges::saneHitTime (seconds);

        if (autoQuantize)
            t = SaneRanges::saneHitTime (LoopQuantize::quantizeTime (t, quantizeGrid()));

        analysisResult.hits.push_back (Analysis::makeUserHit (nextHitId++, t, lane, 0.8f));
        sortByTime (analysisResult.hits);
        markHitsEdited();
        refreshPreviewHits();
    }
    notifyListeners();
}

void TolvoAudioProcessor::deleteHitsWithId (int id)
{
    {
        const juce::ScopedLock lock (stateLock);
        auto& hits = analysisResult.hits;
        const auto kept = std::remove_if (hits.begin(), hits.end(), [id] (const Analysis::Hit& h) { return h.id == id; });
        if (kept != hits.end())
            markHitsEdited();
        hits.erase (kept, hits.end());
        refreshPreviewHits();
    }
    notifyListeners();
}

void TolvoAudioProcessor::setHitVelocity (int id, float velocity)
{
    {
        const juce::ScopedLock lock (stateLock);
        auto& hits = analysisResult.hits;
        const auto hit = std::find_if (hits.begin(), hits.end(), [id] (const Analysis::Hit& h) { return h.id == id; });
        if (hit == hits.end())
            return;
        hit->velocity = std::clamp (velocity, 0.0f, 1.0f);
        hit->user = true;
        markHitsEdited();
        refreshPreviewHits();
    }
    notifyListeners();
}

bool TolvoAudioProcessor::applyGrooveData (const GroovePreset& groove)
{
    // The groove's loop and what the audio thread will play of it are made first: when memory runs
    // out, nothing has changed and a running analysis goes on.
    Analysis::Result result;
    std::shared_ptr<const PreviewSet> hits;
    std::shared_ptr<const PreviewAudioSet> audio;
    try
    {
        int ids = 0; // renumbered below, under the lock
        result = grooveResult (groove, ids);
        hits = makePreviewHits (result);
        audio = makePreviewAudio (result);
    }
    catch (const std::bad_alloc&)
    {
        reportOutOfMemory (groove.name);
        return false;
    }

    stopAnalysisThread();

    bool noRoom = false;
    {
        const juce::ScopedLock lock (stateLock);
        try
        {
            previewAudio.reserveForStore();
            previewHits.reserveForStore();
        }
        catch (const std::bad_alloc&)
        {
            noRoom = true;
        }

        if (! noRoom)
        {
            analysing = false;
            dropPendingResult();

            analysisInput.mix = juce::AudioBuffer<float>();
            analysisInput.stems.clear();
            inputFile = juce::File();
            sourceFile = juce::File();
            clearLoadNotes();

            for (auto& hit : result.hits)
                hit.id = nextHitId++;
            analysisResult = std::move (result);
            hitsEdited = false;

            updateLaneVisibilityFromHits();
            viewZoom = 1.0;
            viewStart = 0.0;

            previewAudio.store (std::move (audio));
            previewHits.store (std::move (hits));
        }
    }

    if (noRoom)
        reportOutOfMemory (groove.name);
    else
        notifyListeners();
    return ! noRoom;
}

void TolvoAudioProcessor::notifyListeners()
{
    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager != nullptr && ! messageManager->isThisTheMessageThread())
    {
        listenerNotifier.triggerAsyncUpdate();
        return;
    }

    listeners.call ([] (Listener& l) { l.tolvOStateChanged(); });
}

/*
 * Turns first-pass predictions and, when separation ran, the separated lane streams into the final
 * hit list. classifyMix picks candidate lanes per onset from template activations and re-examines
 * onsets on their candidate lanes' own streams. It then builds one candidate per onset and lane,
 * keeping only lanes the loop shows. It moves the streams that candidates use into the result and
 * empties the Separation. finalise, called afterwards on those candidates, orders them by time and
 * merges near-duplicates on a lane unless they come from stems. It derives velocity from each
 * level against a 95th-percentile reference, flags low confidence to other and writes the summary.
 */
#include "analysis/HitListStage.h"

#include "analysis/Dsp.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace Analysis::detail
{
namespace
{
    enum class LevelBand
    {
        full,
        low,
        high
    };

    // Chooses the band laneLevel measures in: 0 to 500 Hz for the low drums, 3000 to 18000 Hz for
    // the bright lanes, and the whole signal for the rest.
    LevelBand levelBandOf (Inst lane)
    {
        switch (lane)
        {
            case kick: case tomL: case tomM: case conga: case doum:
                return LevelBand::low;
            case hatC: case hatO: case ride: case crash: case shaker: case tamb: case tek:
                return LevelBand::high;
            default:
                return LevelBand::full;
        }
    }

    // Onset i re-examined on one lane's separated stream.
    struct Reexamination
    {
        Features::Vector features {};
        KnnClassifier::Prediction prediction;
    };

    struct LaneEvidence
    {
        // True only when separation ran and produced templates; otherwise every onset keeps just
        // its first-pass lane.
        bool takesPart = false; // separated lanes take part in the decision
        // Lanes the loop itself shows. A reference teaches a lane's sound, not that the loop plays
        // it: a referenced lane counts only where the first pass names it with some confidence.
        std::array<bool, kNumInst> shown {};
        // One per template index, as made by activationThresholds.
        std::vector<float> thresholds;
        // Per template index: onset index -> re-examination (only where one was needed).
        std::vector<std::vector<std::unique_ptr<Reexamination>>> reexamined;
    };

    // A template's threshold is the median of its activations at onsets the first pass gave to its
    // lane with confidence of at least 0.5. For example, 0.2, 0.4 and 0.9 give 0.4. With no such
    // onsets it is 0.6 times the 95th percentile of all its activations.
    std::vector<float> activationThresholds (const MixEvidence& mix, const Separation& separation)
    {
        std::vector<float> thresholds;
        for (size_t k = 0; k < separation.templateLanes.size(); ++k)
        {
            const auto& all = separation.laneActivation[k];
            std::vector<float> own;
            for (size_t i = 0; i < mix.pass1.size(); ++i)
            {
                const auto& prediction = mix.pass1[i].prediction;
                if ((int) prediction.best == separation.templateLanes[k] && prediction.confidence >= 0.5f)
                    own.push_back (all[i]);
            }
            thresholds.push_back (own.empty() ? 0.6f * Dsp::percentile (all, 0.95f)
                                              : Dsp::percentile (std::move (own), 0.5f));
        }
        return thresholds;
    }

    constexpr float kShownConfidence = 0.5f;

    std::array<bool, kNumInst> lanesShown (const MixEvidence& mix, const std::array<bool, kNumInst>& laneHasReference)
    {
        // Lanes without a reference start as shown. Referenced lanes become shown only through a
        // first-pass prediction of at least kShownConfidence.
        std::array<bool, kNumInst> shown {};
        for (size_t lane = 0; lane < shown.size(); ++lane)
            shown[lane] = ! laneHasReference[lane];
        for (const auto& p : mix.pass1)
            if (p.prediction.confidence >= kShownConfidence && (int) p.prediction.best >= 0
                && (int) p.prediction.best < kNumInst)
                shown[(size_t) p.prediction.best] = true;
        return shown;
    }

    std::vector<Inst> candidateLanes (size_t i, const MixEvidence& mix, const Separation& separation,
                                      const LaneEvidence& evidence)
    {
        const auto& prediction = mix.pass1[i].prediction;
        const Inst best = prediction.best;
        std::vector<Inst> lanes;
        if (evidence.takesPart)
            for (size_t k = 0; k < separation.templateLanes.size(); ++k)
            {
                const auto lane = (Inst) separation.templateLanes[k];
                // The first-pass lane needs only 0.12 of the threshold when it was predicted with
                // confidence of at least 0.3; other lanes need 0.32. With a threshold of 0.5, that
                // is 0.06 against 0.16.
                const float factor = (best == lane && prediction.confidence >= 0.3f) ? 0.12f : 0.32f;
                const float threshold = evidence.thresholds[k];
                // A threshold near zero means the template never fired, so it offers no lane.
                if (threshold > 1e-6f && separation.laneActivation[k][i] >= factor * threshold)
                    lanes.push_back (lane);
            }

        // A best lane without a template is always kept. One with a template must pass its own
        // activation test, but it still comes back below when nothing else passed.
        const bool bestHasTemplate = separation.separated && separation.laneTemplateIndex[(size_t) best] >= 0;
        if (std::find (lanes.begin(), lanes.end(), best) == lanes.end() && ! bestHasTemplate)
            lanes.push_back (best);
        if (lanes.empty())
            lanes.push_back (best);
        return lanes;
    }

    bool needsReexamination (Inst lane, const KnnClassifier::Prediction& prediction, const Separation& separation)
    {
        // Only a lane other than the first-pass choice that has a separated stream is classified
        // again. The same test in candidateFor guarantees the re-examination it dereferences
        // exists.
        return lane != prediction.best && separation.separated && separation.laneTemplateIndex[(size_t) lane] >= 0;
    }

    // Extracts and classifies, on each lane's own stream, the onsets that name that lane as a
    // candidate against their first-pass lane. A lane's Context (three band-passed copies of its
    // stream) exists only while its onsets are examined.
    bool reexamineOnStreams (const MixEvidence& mix, const Separation& separation,
                             const std::vector<std::vector<Inst>>& lanesOfOnset, RunControl& run,
                             LaneEvidence& evidence)
    {
        const size_t L = separation.templateLanes.size();
        // Grouping onsets by template index lets each stream's Context be built once for all its
        // onsets.
        std::vector<std::vector<size_t>> onsetsOfLane (L);
        for (size_t i = 0; i < lanesOfOnset.size(); ++i)
            for (Inst lane : lanesOfOnset[i])
                if (needsReexamination (lane, mix.pass1[i].prediction, separation))
                    onsetsOfLane[(size_t) separation.laneTemplateIndex[(size_t) lane]].push_back (i);

        std::vector<int> lanesToExamine;
        for (size_t s = 0; s < L; ++s)
            if (! onsetsOfLane[s].empty())
                lanesToExamine.push_back ((int) s);

        // A lane's Context is the largest buffer of an analysis (three band-passed copies of the
        // stream, and a cleaned copy while they are made): build only as many at once as fit.
        constexpr double kContextBudgetBytes = 128.0 * 1024.0 * 1024.0;
        // Four floats per sample: three band copies and the cleaned copy. A 60 s mix has 2,646,000
        // samples, which is about 42.3 MB per Context, so the 128 MiB budget allows 3 at once.
        const double bytesPerContext = 4.0 * sizeof (float) * (double) std::max<size_t> (1, mix.mono.size());
        const int concurrentContexts = std::max (1, (int) (kContextBudgetBytes / bytesPerContext));

        evidence.reexamined.clear();
        evidence.reexamined.resize (L);
        Parallel::forEach ((int) lanesToExamine.size(), [&] (int job)
        {
            const auto s = (size_t) lanesToExamine[(size_t) job];
            if (run.shouldStop())
                return;
            const auto& stream = separation.laneStreamList[s];
            const Features::Context context (stream.data(), (int) stream.size());
            auto& results = evidence.reexamined[s];
            // Sized to every onset so onset indices address it directly. Onsets not listed for
            // this stream keep a null entry.
            results.resize (mix.pass1.size());
            for (size_t i : onsetsOfLane[s])
            {
                if (run.shouldStop())
                    return;
                auto r = std::make_unique<Reexamination>();
                r->features = Features::extract (context, mix.pass1[i].start, mix.pass1[i].len);
                r->prediction = mix.classifier.classify (r->features);
                results[i] = std::move (r);
            }
        }, concurrentContexts);
        // A cancellation reports failure even if every stream finished.
        return ! run.shouldStop();
    }

    Cand candidateFor (size_t i, Inst lane, const MixEvidence& mix, const Separation& separation,
                       const LaneEvidence& evidence)
    {
        const auto& p = mix.pass1[i];
        const auto& pr = p.prediction;
        const int n = (int) mix.mono.size();

        Cand c;
        c.hit.time = mix.events[i].time;
        c.hit.strength = mix.events[i].strength;
        c.hit.clarity = p.clarity;
        c.hit.user = false;
        c.hit.features = p.features;

        // The first-pass lane keeps the first-pass prediction, and its level is measured on the
        // mix.
        if (lane == pr.best)
        {
            c.hit.suggestion = lane;
            c.hit.confidence = pr.confidence;
            c.hit.runnerUp = pr.second;
            c.hit.runnerUpProb = pr.pSecond;
            c.levelDb = laneLevel (mix.mono.data(), n, lane, p.start);
            return c;
        }

        if (! needsReexamination (lane, pr, separation))
        {
            c.hit.suggestion = lane;
            // With no stream to consult, the candidate gets half its first-pass probability: 0.3
            // becomes 0.15. The first-pass lane becomes its runner-up.
            c.hit.confidence = 0.5f * pr.prob[(size_t) lane];
            c.hit.runnerUp = pr.best;
            c.hit.runnerUpProb = pr.pBest;
            c.levelDb = laneLevel (mix.mono.data(), n, lane, p.start);
            return c;
        }

        const auto s = (size_t) separation.laneTemplateIndex[(size_t) lane];
        const auto& r = *evidence.reexamined[s][i];
        const auto& q = r.prediction;
        const auto& stream = separation.laneStreamList[s];
        c.hit.features = r.features;
        // The stream must name another lane with more than 0.65 confidence and give this lane
        // under 0.2. The candidate then moves to that lane at 0.8 of the confidence, so 0.9
        // becomes 0.72, and its level is measured on the stream in that lane's band.
        if (q.best != lane && q.confidence > 0.65f && q.prob[(size_t) lane] < 0.2f)
        {
            // The stream shows another instrument at this onset.
            c.hit.suggestion = q.best;
            c.hit.confidence = 0.8f * q.confidence;
            c.hit.runnerUp = lane;
            c.hit.runnerUpProb = q.prob[(size_t) lane];
            c.levelDb = laneLevel (stream.data(), (int) stream.size(), q.best, p.start);
            return c;
        }
        c.hit.suggestion = lane;
        // When the stream agrees, its prediction stands. Otherwise the lane keeps half its stream
        // probability, with the stream's choice as runner-up.
        if (q.best == lane)
        {
            c.hit.confidence = q.confidence;
            c.hit.runnerUp = q.second;
            c.hit.runnerUpProb = q.pSecond;
        }
        else
        {
            c.hit.confidence = 0.5f * q.prob[(size_t) lane];
            c.hit.runnerUp = q.best;
            c.hit.runnerUpProb = q.pBest;
        }
        c.levelDb = laneLevel (stream.data(), (int) stream.size(), lane, p.start);
        return c;
    }

    // An onset's candidates on lanes the loop does not show go, unless the first pass named that
    // lane here. A lane without evidence still serves as a probe: its stream may show a lane the
    // loop does play, and the candidate then stands on that lane. When every candidate goes, the
    // onset keeps its first-pass lane, as when no activation had passed.
    std::vector<Cand> onShownLanes (std::vector<Cand> candidates, size_t i, const MixEvidence& mix,
                                    const Separation& separation, const LaneEvidence& evidence)
    {
        const Inst best = mix.pass1[i].prediction.best;
        // Removing by suggestion, not by the requested lane, is what lets an unshown probe survive
        // when its stream moved it to a shown lane.
        candidates.erase (std::remove_if (candidates.begin(), candidates.end(), [&] (const Cand& c)
                          {
                              const auto lane = (int) c.hit.suggestion;
                              const bool shown = lane >= 0 && lane < kNumInst && evidence.shown[(size_t) lane];
                              return ! shown && c.hit.suggestion != best;
                          }),
                          candidates.end());
        if (candidates.empty())
            candidates.push_back (candidateFor (i, best, mix, separation, evidence));
        return candidates;
    }

    // One onset keeps one candidate per lane: the more confident, then the louder, in the place
    // of the first of them.
    std::vector<Cand> collapseSameLane (std::vector<Cand> candidates)
    {
        std::vector<Cand> kept;
        for (auto& c : candidates)
        {
            // A replacing candidate takes the slot of the first one, so the order of the first
            // appearances is kept.
            auto same = std::find_if (kept.begin(), kept.end(),
                                      [&c] (const Cand& k) { return k.hit.suggestion == c.hit.suggestion; });
            if (same == kept.end())
                kept.push_back (std::move (c));
            else if (c.hit.confidence > same->hit.confidence
                     || (c.hit.confidence == same->hit.confidence && c.levelDb > same->levelDb))
                *same = std::move (c);
        }
        return kept;
    }

    // Only streams whose lane at least one candidate ends on are moved into the result. The rest
    // are released when classifyMix resets the Separation.
    void keepReadStreams (const std::vector<Cand>& candidates, Separation& separation, Result& result)
    {
        for (size_t k = 0; k < separation.templateLanes.size(); ++k)
        {
            const auto lane = (Inst) separation.templateLanes[k];
            const bool used = std::any_of (candidates.begin(), candidates.end(),
                                           [lane] (const Cand& c) { return c.hit.suggestion == lane; });
            if (used)
                result.laneStreams[(size_t) lane] = std::move (separation.laneStreamList[k]);
        }
    }

    // The input must be sorted by time. Each candidate is compared only with the last kept one on
    // its lane. It is dropped when it falls inside that lane's gap and is not at least 1 dB
    // louder. For snare, a hit 30 ms after one at -10 dB is dropped at -10.5 dB but kept as well
    // at -8 dB, and it then becomes the lane's last kept hit.
    std::vector<Cand> mergeDuplicates (std::vector<Cand> sorted)
    {
        std::vector<Cand> kept;
        kept.reserve (sorted.size());
        std::array<int, kNumInst> lastKept;
        lastKept.fill (-1);
        for (auto& c : sorted)
        {
            const auto lane = (size_t) c.hit.suggestion;
            // Suggestions outside the lane range are never merged.
            const int j = lane < (size_t) kNumInst ? lastKept[lane] : -1;
            if (j >= 0)
            {
                const auto& previous = kept[(size_t) j];
                const double gapMs = (c.hit.time - previous.hit.time) * 1000.0;
                if ((double) laneMergeGapMs (c.hit.suggestion) > gapMs && previous.levelDb + 1.0f > c.levelDb)
                    continue;
            }
            if (lane < (size_t) kNumInst)
                lastKept[lane] = (int) kept.size();
            kept.push_back (std::move (c));
        }
        return kept;
    }

    // Velocity falls with the dB below the reference, capped at the range and scaled by 0.9, then
    // divided by the range (at least 1) and clamped to 0.05 to 1. For a reference of -6 dB, a
    // level of -18 dB and a range of 24 dB: 12 dB below gives 10.8/24 = 0.45, so the velocity is
    // 0.55. Levels at or above the reference give 1.
    float velocityFor (float levelDb, float referenceDb, float rangeDb)
    {
        const float below = referenceDb - levelDb;
        float x = below < 0.0f ? 0.0f : 0.9f * std::min (rangeDb, below);
        x /= rangeDb > 1.0f ? rangeDb : 1.0f;
        return std::max (0.05f, std::min (1.0f, 1.0f - x));
    }

    juce::String oneDecimal (double value)
    {
        if (! std::isfinite (value))
            value = 0.0;
        // Halves round away from zero (the framework's own conversion rounds them to even).
        const auto tenths = (long long) (std::abs (value) * 10.0 + 0.5);
        const juce::String sign = value < 0.0 && tenths != 0 ? "-" : "";
        return sign + juce::String (tenths / 10) + "." + juce::String (tenths % 10);
    }
}

float laneMergeGapMs (Inst lane)
{
    static constexpr std::array<float, kNumInst> gaps {
        55.0f,  // kick
        50.0f,  // snare
        90.0f,  // clap
        40.0f,  // rim
        55.0f,  // tomL
        55.0f,  // tomM
        55.0f,  // tomH
        30.0f,  // hatC
        100.0f, // hatO
        90.0f,  // ride
        250.0f, // crash
        70.0f,  // shaker
        70.0f,  // tamb
        50.0f,  // cowbell
        40.0f,  // clave
        50.0f,  // conga
        40.0f,  // bongo
        55.0f,  // doum
        40.0f,  // tek
        0.0f    // other: never merged
    };
    // Out-of-range lanes get 0. Since the time gap is never negative, a gap of 0 never merges.
    return (int) lane >= 0 && (int) lane < kNumInst ? gaps[(size_t) lane] : 0.0f;
}

float laneLevel (const float* x, int n, Inst lane, int32_t start)
{
    const auto band = levelBandOf (lane);
    if (band == LevelBand::full)
        return hitLevel (Features::measure (x, n, start));

    // Filtered lanes are measured on a copy from 4096 samples before to 8192 after the onset,
    // clipped to the signal. This keeps the filter pass short. The onset is then given relative to
    // the copy's start, so an onset at 1000 is measured at 1000 in a copy starting at 0.
    const int w0 = start > 4096 ? start - 4096 : 0;
    const int w1 = (int) std::min<long long> (n, (long long) start + 8192);
    std::vector<float> segment;
    if (w1 > w0)
        segment.assign (x + w0, x + w1);
    const auto filtered = band == LevelBand::low ? Dsp::bandpassZeroPhase (segment, 0.0, 500.0, 44100.0)
                                                 : Dsp::bandpassZeroPhase (segment, 3000.0, 18000.0, 44100.0);
    return hitLevel (Features::measure (filtered.data(), (int) filtered.size(), start - w0));
}

bool classifyMix (const MixEvidence& mix, Separation& separation, RunControl& run,
                  std::vector<Cand>& candidates, Result& result)
{
    // report returns false when the run is cancelled.
    if (! run.report (Progress::classifying))
        return false;

    LaneEvidence evidence;
    evidence.takesPart = separation.separated && ! separation.templateLanes.empty();
    evidence.shown = lanesShown (mix, result.laneHasReference);
    if (evidence.takesPart)
        evidence.thresholds = activationThresholds (mix, separation);

    const size_t onsets = mix.pass1.size();
    std::vector<std::vector<Inst>> lanesOfOnset (onsets);
    for (size_t i = 0; i < onsets; ++i)
        lanesOfOnset[i] = candidateLanes (i, mix, separation, evidence);

    // Re-examination fills evidence before candidates are built, because candidateFor reads it.
    if (evidence.takesPart && ! reexamineOnStreams (mix, separation, lanesOfOnset, run, evidence))
        return false;

    std::vector<std::vector<Cand>> perOnset (onsets);
    Parallel::forEach ((int) onsets, [&] (int index)
    {
        const auto i = (size_t) index;
        if (run.shouldStop())
            return;
        std::vector<Cand> made;
        for (Inst lane : lanesOfOnset[i])
            made.push_back (candidateFor (i, lane, mix, separation, evidence));
        perOnset[i] = collapseSameLane (onShownLanes (std::move (made), i, mix, separation, evidence));
    });
    // Workers return early on cancellation and leave their onsets empty, so the result is
    // discarded here.
    if (run.shouldStop())
        return false;

    // Flattened in onset order; finalise sorts by time afterwards.
    for (auto& made : perOnset)
        for (auto& c : made)
            candidates.push_back (std::move (c));

    if (evidence.takesPart)
        keepReadStreams (candidates, separation, result);
    // Emptying the Separation releases the templates and every unused stream. It must come after
    // keepReadStreams has moved the used streams out.
    separation = Separation();
    return true;
}

bool finalise (std::vector<Cand> candidates, bool fromStems, const Settings& settings,
               RunControl& run, Result& result)
{
    if (! run.report (Progress::finalising))
        return false;

    // A stable sort keeps candidates at the same time in their onset's order, which
    // mergeDuplicates relies on for ties.
    std::stable_sort (candidates.begin(), candidates.end(),
                      [] (const Cand& a, const Cand& b) { return a.hit.time < b.hit.time; });
    if (! fromStems)
        candidates = mergeDuplicates (std::move (candidates));

    std::vector<float> allLevels;
    std::array<std::vector<float>, kNumInst> laneLevels;
    for (const auto& c : candidates)
    {
        allLevels.push_back (c.levelDb);
        if ((int) c.hit.suggestion >= 0 && (int) c.hit.suggestion < kNumInst)
            laneLevels[(size_t) c.hit.suggestion].push_back (c.levelDb);
    }
    // References are the 95th-percentile levels, global or per lane, so the loudest few hits reach
    // full velocity.
    const float globalReference = Dsp::percentile (allLevels, 0.95f);
    std::array<float, kNumInst> laneReference {};
    for (size_t lane = 0; lane < laneReference.size(); ++lane)
        laneReference[lane] = Dsp::percentile (laneLevels[lane], 0.95f);

    result.hits.clear();
    result.hits.reserve (candidates.size());
    int32_t id = 0;
    for (const auto& c : candidates)
    {
        Hit hit = c.hit;
        // Ids run from 1 in time order.
        hit.id = ++id;
        const bool laneKnown = (int) hit.suggestion >= 0 && (int) hit.suggestion < kNumInst;
        const float reference = settings.perLaneVelocity && laneKnown ? laneReference[(size_t) hit.suggestion]
                                                                      : globalReference;
        hit.velocity = velocityFor (c.levelDb, reference, settings.velocityRangeDb);
        // Hits from stems are never flagged at confidence 0.9 or above, whatever the threshold. A
        // flagged hit goes to other but keeps its suggestion.
        hit.flagged = hit.confidence < settings.flagThreshold && (! fromStems || hit.confidence < 0.9f);
        hit.inst = hit.flagged ? other : hit.suggestion;
        result.hits.push_back (hit);
    }

    std::array<bool, kNumInst> laneUsed {};
    int flagged = 0;
    for (const auto& hit : result.hits)
    {
        // The instrument count leaves out the other lane.
        if ((int) hit.inst >= 0 && (int) hit.inst < (int) other)
            laneUsed[(size_t) hit.inst] = true;
        flagged += hit.flagged ? 1 : 0;
    }
    const int instruments = (int) std::count (laneUsed.begin(), laneUsed.end(), true);
    result.summary = summaryLine ((int) result.hits.size(), instruments, flagged, result.bpm);
    return true;
}

juce::String summaryLine (int hits, int instruments, int flagged, double bpm)
{
    const juce::String dot = juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 "));
    // Hits, instruments, flagged and BPM, in that order, with BPM to one decimal and the parts
    // joined by the separator.
    return juce::String (hits) + " hits" + dot + juce::String (instruments) + " instruments" + dot
         + juce::String (flagged) + " flagged" + dot + oneDecimal (bpm) + " BPM";
}
}

/*
 * Runs the whole hit analysis: the mix or the stems become one mono 44.1 kHz signal, a copy of the
 * base classifier learns the taught examples and references, and onsets and tempo are found on
 * that signal. Then one of two paths runs. The stem path classifies each stem's onsets on its own,
 * and a hinted lane overrides the classifier. The mix path runs a first pass, optional separation,
 * then classification. Both paths end in finalise. Per-index output slots let the Parallel work
 * run without locks. Any refused report or stop gives cancelledResult().
 */
#include "analysis/AnalysisEngine.h"

#include "analysis/FirstPass.h"
#include "analysis/HitListStage.h"
#include "analysis/PipelineParts.h"
#include "analysis/ReferenceShots.h"
#include "analysis/SeparationStage.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace Analysis
{
namespace
{
    using namespace detail;

    // About 93 ms at 44.1 kHz (4096 / 44100). Any shorter analysed signal gets the too-short
    // summary, and so does any shorter stem, which then yields no hits.
    constexpr int kShortestSignal = 4096;

    bool isLane (Inst lane)
    {
        // Keeps out-of-range lanes from indexing per-lane arrays or reaching the classifier. It
        // also tells a hinted stem from one left to the classifier.
        return (int) lane >= 0 && (int) lane < kNumInst;
    }

    std::vector<std::vector<float>> convertStems (const std::vector<Stem>& stems)
    {
        std::vector<std::vector<float>> converted (stems.size());
        // Each task writes only its own slot, so the result keeps stem order without locking.
        Parallel::forEach ((int) stems.size(), [&] (int k)
        {
            converted[(size_t) k] = monoAt44k (stems[(size_t) k].buffer, stems[(size_t) k].sampleRate);
        });
        return converted;
    }

    // The signal the tempo and the mix analysis run on: the mix, or the sum of the stems when only
    // stems are given.
    std::vector<float> analysedSignal (const Input& input, const std::vector<std::vector<float>>& stemSignals)
    {
        // A non-empty mix wins even when stems are also given. With neither, the empty mix is
        // still converted, and the length check in analyse decides.
        if (input.mix.getNumSamples() > 0 || stemSignals.empty())
            return monoAt44k (input.mix, input.sampleRate);

        // Stems may differ in length. For example, stems of 1000 and 800 samples sum to 1000
        // samples, and the last 200 come from the first stem alone.
        size_t longest = 0;
        for (const auto& stem : stemSignals)
            longest = std::max (longest, stem.size());
        std::vector<float> sum (longest, 0.0f);
        for (const auto& stem : stemSignals)
            for (size_t i = 0; i < stem.size(); ++i)
                sum[i] += stem[i];
        return sum;
    }

    bool isPlaceholder (const Features::Vector& features)
    {
        // The comparison is exact, so a single nonzero feature, however small, makes the vector
        // count as measured.
        return std::all_of (features.begin(), features.end(), [] (float v) { return v == 0.0f; });
    }

    // Adds the taught examples and the usable references to the working classifier; returns the
    // references as separation templates.
    std::vector<RefTemplate> teachClassifier (const Input& input, const std::vector<Learned>& learned,
                                              const Settings& settings, KnnClassifier& classifier, Result& result)
    {
        // Taught examples go in first with weight 3.0, and references follow with 4.0.
        for (const auto& example : learned)
            if (isLane (example.inst) && ! isPlaceholder (example.features)) // hand-made hits carry no features
                classifier.addExemplar (example.features, example.inst, 3.0f);

        // Each reference is measured on its own (its onset detection and features take a while);
        // the classifier takes them in the user's order.
        const auto& references = input.references;
        // A slot stays empty for a reference whose lane is out of range, and the serial loop below
        // skips it.
        std::vector<std::optional<PreparedReference>> prepared (references.size());
        Parallel::forEach ((int) references.size(), [&] (int k)
        {
            if (isLane (references[(size_t) k].inst))
                prepared[(size_t) k] = prepareReference (references[(size_t) k], settings.sensitivity);
        });

        std::vector<RefTemplate> templates;
        // Adding serially keeps the classifier's exemplar order and the template order equal to
        // the user's reference order, whichever parallel task finished first.
        for (size_t k = 0; k < references.size(); ++k)
        {
            if (! prepared[k])
                continue;
            const auto lane = references[k].inst;
            classifier.addExemplar (prepared[k]->features, lane, 4.0f);
            result.laneHasReference[(size_t) lane] = true;
            templates.push_back (std::move (prepared[k]->shot));
        }
        return templates;
    }

    std::vector<Cand> stemCandidates (const std::vector<float>& signal, Inst hint, const Settings& settings,
                                      const KnnClassifier& classifier, RunControl& run, int32_t& onsetCount)
    {
        const int n = (int) signal.size();
        // Built once for the whole stem and shared read-only by every onset task.
        const Features::Context context (signal.data(), n);
        const auto detection = Onset::detect (signal.data(), n, { settings.sensitivity, kOnsetGapMs });
        const auto& events = detection.events;
        onsetCount = (int32_t) events.size();

        const bool hinted = isLane (hint);
        std::vector<Cand> candidates (events.size());
        Parallel::forEach ((int) events.size(), [&] (int index)
        {
            const auto i = (size_t) index;
            // Tasks that see a stop return early and leave their candidate at its default.
            // analyseStems then discards the whole run, because shouldStop is true there too.
            if (run.shouldStop())
                return;
            const auto window = featureWindow (events, i);
            auto& c = candidates[i];
            c.hit.time = events[i].time;
            c.hit.strength = events[i].strength;
            c.hit.clarity = 1.0f;
            c.hit.user = false;
            c.hit.features = Features::extract (context, window.start, window.len);
            const auto p = classifier.classify (c.hit.features);
            // Without a hint, the classifier's ranking is taken as it stands.
            if (! hinted)
            {
                c.hit.suggestion = p.best;
                c.hit.confidence = p.confidence;
                c.hit.runnerUp = p.second;
                c.hit.runnerUpProb = p.pSecond;
            }
            else
            {
                c.hit.suggestion = hint;
                c.hit.confidence = 0.95f;
                // For example, with hint kick, classifier best kick and second snare, the
                // runner-up is snare. If the best is already some other lane, that lane is the
                // runner-up.
                c.hit.runnerUp = p.best != hint ? p.best : p.second;
                c.hit.runnerUpProb = 0.0f;
            }
            c.levelDb = hitLevel (Features::measure (signal.data(), n, window.start));
        });
        return candidates;
    }

    // Hits of one stem; onsetCount receives the stem's number of onsets.
    struct StemOutcome
    {
        std::vector<Cand> candidates;
        int32_t onsets = 0;
    };

    // Every stem on its own, at the mix's gain so stems keep their relative levels. The stems are
    // analysed side by side; the reports still come in stem order, each before its stem's hits
    // are taken.
    bool analyseStems (const Input& input, std::vector<std::vector<float>>& stemSignals, float gain,
                       const Settings& settings, const KnnClassifier& classifier, RunControl& run,
                       std::vector<Cand>& candidates, Result& result)
    {
        const int count = (int) input.stems.size();
        std::vector<StemOutcome> outcomes ((size_t) count);

        // A stem in work holds its onset spectrogram and its Context, about a dozen copies of its
        // signal: take on only as many at once as fit a fixed budget.
        constexpr double kStemBudgetBytes = 192.0 * 1024.0 * 1024.0;
        // Starting at 1 keeps the division below finite when no stem has samples.
        size_t longest = 1;
        for (const auto& signal : stemSignals)
            longest = std::max (longest, signal.size());
        // The divisor is 48 bytes per sample of the longest stem against 201,326,592 bytes. A 60 s
        // stem (2,646,000 samples, about 127 MB) allows 1 at a time. A 10 s stem (441,000 samples,
        // about 21.2 MB) allows 9.
        const int concurrentStems = std::max (1, (int) (kStemBudgetBytes / (12.0 * sizeof (float) * (double) longest)));

        Parallel::Batch stems (count, [&] (int k)
        {
            auto& outcome = outcomes[(size_t) k];
            // Moving the signal out frees each converted stem when its task ends. stemSignals must
            // not be read afterwards.
            auto signal = std::move (stemSignals[(size_t) k]);
            if ((int) signal.size() >= kShortestSignal && ! run.shouldStop())
            {
                // gain is what normalisePeak applied to the analysed signal, so the stems keep
                // their level relation to it.
                for (auto& v : signal)
                    v *= gain;
                outcome.candidates = stemCandidates (signal, input.stems[(size_t) k].inst, settings, classifier,
                                                     run, outcome.onsets);
            }
        }, concurrentStems);

        bool reported = true;
        // Stem k is reported before waiting for it. A refused report ends the reports, but
        // stems.wait() still lets every started task finish, because the tasks hold references to
        // this function's locals.
        for (int k = 0; k < count && reported; ++k)
        {
            reported = run.report (Progress::stemFraction (k, count), Progress::stems.text);
            stems.waitFor (k);
        }
        stems.wait();
        if (! reported || run.shouldStop())
            return false;

        // Onset counts are summed over stems. Candidates are appended stem by stem, each stem in
        // its own onset order.
        result.onsetCount = 0;
        for (auto& outcome : outcomes)
        {
            result.onsetCount += outcome.onsets;
            for (auto& c : outcome.candidates)
                candidates.push_back (std::move (c));
        }
        // The stem path never runs separation.
        result.separated = false;
        return true;
    }

    // What the mix path needs besides the onsets: started when the onsets are, and run beside
    // their detection.
    struct MixPreparation
    {
        Parallel::Future<std::unique_ptr<Features::Context>> context;
        Parallel::Future<MixSpectrum> spectrum; // only when separating
    };

    MixPreparation prepareMix (const std::vector<float>& mono, bool separating)
    {
        MixPreparation preparation;
        // mono is captured by reference, so it must stay alive and unmoved until both futures are
        // read. analyse moves it into the result only after analyseMix returns.
        preparation.context = Parallel::async ([&mono]
        {
            return std::make_unique<Features::Context> (mono.data(), (int) mono.size());
        });
        if (separating)
            preparation.spectrum = Parallel::async ([&mono] { return mixSpectrum (mono); });
        return preparation;
    }

    bool analyseMix (const std::vector<float>& mono, const std::vector<Onset::Event>& events,
                     MixPreparation preparation, const std::vector<RefTemplate>& references,
                     const Settings& settings, const KnnClassifier& classifier, RunControl& run,
                     std::vector<Cand>& candidates, Result& result)
    {
        // These are the onsets that analyse detected on the same mono signal.
        result.onsetCount = (int32_t) events.size();
        if (! run.report (Progress::features))
            return false;
        // The mix's Context is read by the first pass alone and goes with it.
        const auto pass1 = firstPass (*preparation.context.get(), events, classifier, run);
        if (run.shouldStop())
            return false;

        Separation separation;
        // With fewer than two onsets, or with separation off, separation keeps its default state
        // and classifyMix works from that.
        if (settings.separate && events.size() >= 2)
        {
            const auto clean = findCleanHits (pass1);
            const SeparationInput input { mono, events, clean, references, result.laneHasReference };
            if (separate (input, preparation.spectrum.get(), run, result.laneStat, separation) == SeparationEnd::cancelled)
                return false;
        }
        preparation.spectrum = {}; // unread when the stage did not run
        result.separated = separation.separated;
        return classifyMix ({ mono, events, pass1, classifier }, separation, run, candidates, result);
    }
}

Result analyse (const Input& input, const Settings& settings, const KnnClassifier& base,
                const std::vector<Learned>& learned,
                const ProgressFn& progress, const std::function<bool()>& cancelled)
{
    // Whoever calls it: decaying filter states fall into the denormal range, which some processors
    // handle many times slower.
    const juce::ScopedNoDenormals noDenormals;
    // RunControl joins the progress callback and the cancel poll, and every later report and stop
    // check goes through it.
    RunControl run (progress, cancelled);
    if (! run.report (Progress::preparing))
        return cancelledResult();

    Result result;
    // Stems are converted before analysedSignal so the sum can reuse them. analyseStems later
    // consumes these buffers.
    auto stemSignals = convertStems (input.stems);
    auto mono = analysedSignal (input, stemSignals);
    const int n = (int) mono.size();
    // This early return is not a cancellation: the result keeps its defaults and the summary, and
    // no "done" report is sent.
    if (n < kShortestSignal)
    {
        result.summary = kTooShortSummary;
        return result;
    }

    // Scales mono in place and returns the factor applied, which the stem path reuses.
    const float gain = normalisePeak (mono);
    // Derived from the sample count at the analysis rate, so 88200 samples give 2.0 s.
    result.duration = (double) n / 44100.0;

    // A copy, so the learned examples and references never alter the caller's base classifier.
    KnnClassifier classifier = base;
    const auto references = teachClassifier (input, learned, settings, classifier, result);

    if (! run.report (Progress::detecting))
        return cancelledResult();
    const bool fromStems = ! input.stems.empty();
    MixPreparation preparation;
    // The mix-only preparation starts before onset detection so that the two run side by side.
    if (! fromStems)
        preparation = prepareMix (mono, settings.separate);
    // Onsets and tempo always come from mono, which is the summed stems when only stems are given.
    const auto detection = Onset::detect (mono.data(), n, { settings.sensitivity, kOnsetGapMs });
    const auto tempo = Onset::estimateTempo (detection, result.duration, settings.bpmHint, settings.beatsHint);
    result.bpm = tempo.bpm;
    result.loopBeats = tempo.loopBeats;
    result.tempoConfidence = tempo.confidence;

    std::vector<Cand> candidates;
    const bool finished = fromStems
        ? analyseStems (input, stemSignals, gain, settings, classifier, run, candidates, result)
        : analyseMix (mono, detection.events, std::move (preparation), references, settings, classifier, run,
                      candidates, result);
    // finalise runs last. Any false from it or from a path returns cancelledResult(), so nothing
    // partial escapes.
    if (! finished || ! finalise (std::move (candidates), fromStems, settings, run, result))
        return cancelledResult();

    result.monoAudio = std::move (mono);
    Progress::report (progress, Progress::done); // its answer is ignored
    return result;
}

std::vector<float> loopAudio (const juce::AudioBuffer<float>& mix, double sampleRate)
{
    const juce::ScopedNoDenormals noDenormals;
    // The same conversion and normalisation that analyse applies to a mix, so this matches
    // monoAudio for a mix-based analysis but not for a stems-only one.
    auto mono = detail::monoAt44k (mix, sampleRate);
    detail::normalisePeak (mono);
    return mono;
}
}
